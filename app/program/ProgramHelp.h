// What `korvi --help`, `korvi --version` and a refused launch link print:
// built from the tables the program itself reads (the link's parameter names
// and protocol keywords, the default ports, the exit codes, the files' names),
// so that the help cannot drift from what the program does.
#pragma once

#include <string>

namespace korvi {

// The whole help: what the program does, its command line, the launch link's
// form with every parameter the link reader takes, the files it uses and the
// exit codes.
std::string ProgramHelpText();
// The launch link's form, a few lines, shown with a link that was refused.
std::string LaunchLinkFormText();
// "korvi " and the version.
std::string ProgramVersionText();

}  // namespace korvi
