// tessaron-probe: finds the installed editions of Tessaron on the default
// drive, reports them, and converts the plain edition's settings. The command
// line is not looked at.
#include "probe/probe.h"

int main() { tessaron::run_probe(); }
