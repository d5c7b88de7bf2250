/*
 * Gives an OpenSSL session a BIO whose reads and writes are plain recv and send calls on a
 * descriptor kept in the BIO's data slot. AttachNoSignalSocket takes the method table, built once
 * per process, makes a BIO from it and stores the descriptor through the control callback. From
 * then on OpenSSL drives the callbacks, which fetch the descriptor back through the same control.
 */
#include "transports/tls/NoSignalSocketBio.h"

#include <openssl/bio.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace korvi {
namespace {

bool ShouldRetry(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int SocketWrite(BIO* bio, const char* data, int size) {
  // A retry flag left from an earlier call would make OpenSSL take a real failure for a socket
  // that is merely not ready.
  BIO_clear_retry_flags(bio);
  errno = 0;
  const ssize_t written = send(BIO_get_fd(bio, nullptr), data, static_cast<size_t>(size), MSG_NOSIGNAL);
  if (written < 0 && ShouldRetry(errno)) BIO_set_retry_write(bio);
  return static_cast<int>(written);
}

int SocketRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  errno = 0;
  const ssize_t count = recv(BIO_get_fd(bio, nullptr), data, static_cast<size_t>(size), 0);
  if (count < 0 && ShouldRetry(errno)) BIO_set_retry_read(bio);
  return static_cast<int>(count);
}

int SocketPuts(BIO* bio, const char* text) { return SocketWrite(bio, text, static_cast<int>(strlen(text))); }

long SocketControl(BIO* bio, int command, long number, void* pointer) {
  switch (command) {
    case BIO_C_SET_FD:
      BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(*static_cast<int*>(pointer))));
      // OpenSSL refuses to read or write a BIO that is not marked initialised.
      BIO_set_init(bio, 1);
      return 1;
    case BIO_C_GET_FD: {
      const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
      if (pointer) *static_cast<int*>(pointer) = fd;
      return fd;
    }
    // Writes go straight to the socket, so a flush has nothing to do, but the handshake fails
    // unless it reports success.
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
      return 1;
    default:
      (void)number;
      return 0;
  }
}

const BIO_METHOD* Method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "korvi socket");
    if (!made) return made;
    BIO_meth_set_write(made, SocketWrite);
    BIO_meth_set_read(made, SocketRead);
    BIO_meth_set_puts(made, SocketPuts);
    BIO_meth_set_ctrl(made, SocketControl);
    return made;
  }();
  return method;
}

}  // namespace

bool AttachNoSignalSocket(SSL* session, int fd) {
  const BIO_METHOD* method = Method();
  if (!method) return false;
  BIO* bio = BIO_new(method);
  if (!bio) return false;
  BIO_set_fd(bio, fd, BIO_NOCLOSE);
  // One BIO serves both directions, and the session takes over its only reference, so it is not
  // freed here.
  SSL_set_bio(session, bio, bio);
  return true;
}

}  // namespace korvi
