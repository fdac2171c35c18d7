#pragma once

// The program from its start to its end, as the entry point runs it; gives the exit status.
int RunGrelin();
