#ifndef RIRASYSTEM_H
#define RIRASYSTEM_H

class RIRAGlobals;

// Once-per-process engine start-up and shutdown, and the filling of a new context.
void SystemInit();
void SystemFinalize();
void InitGlobals(RIRAGlobals* globals);

#endif
