#ifndef RIRASYSTEM_H
#define RIRASYSTEM_H

class RIRAGlobals;

// Once-per-process engine start-up and shutdown (calls after the first do
// nothing until the other is called), and the filling of a new context.
void SystemInit();
void SystemFinalize();
void InitGlobals(RIRAGlobals* globals);

// A new context of the engine alone, current and filled, the system started
// first when need be; delete it with RIRAGlobalsMgr::Delete. The host
// interface's contexts wrap one of these.
RIRAGlobals* CreateGlobals();

#endif
