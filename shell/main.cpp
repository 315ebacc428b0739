/*
 * Passes the command line to run, whose result becomes the exit status.
 */
#include "app.h"

int main(int argc, char** argv) { return korvath::shell::run(argc, argv); }
