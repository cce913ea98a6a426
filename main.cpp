/*
 * main adds no status of its own; falling off its end returns 0.
 */
#include "installer/frontend/commands.h"

int main(int argc, char** argv) { zarn::Execute(argc, argv); }
