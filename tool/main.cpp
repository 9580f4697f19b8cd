#include "tool/command_line.h"

int main(int argc, char** argv) { return quorlexMain(argc, argv); }
