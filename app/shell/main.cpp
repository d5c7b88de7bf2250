// The korvi program.
#include "app/shell/program/AppEntry.h"

int main(int argc, char** argv) { return korvi::AppEntry::Main(argc, argv); }
