// The help the window shows: what korvi does, how to connect, the window and
// its keys, the launch link, the files and the exit codes, written for a
// person at the desktop. The tables come from what the program itself reads
// (the link's names and protocols, the files' names, the exit codes), as
// `korvi --help` is made, so the two cannot drift apart. No toolkit.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace korvi {

struct HelpSection {
  std::string heading;
  std::vector<std::string> paragraphs;
  // A table of terms (a key, a name, a code) and what they mean, after the paragraphs.
  std::vector<std::pair<std::string, std::string>> rows;
};

std::vector<HelpSection> HelpDocument();

}  // namespace korvi
