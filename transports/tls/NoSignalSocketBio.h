// An OpenSSL BIO over a socket that writes with MSG_NOSIGNAL: a peer that has
// closed the connection gives a write error instead of a SIGPIPE that would
// end the whole process. The descriptor is not closed with the BIO.
#pragma once

#include <openssl/ssl.h>

namespace korvi {

// Makes `session` read and write `fd` through such a BIO. False when OpenSSL could not make it.
bool AttachNoSignalSocket(SSL* session, int fd);

}  // namespace korvi
