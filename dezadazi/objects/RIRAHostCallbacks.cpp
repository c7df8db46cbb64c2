/*
 * Finds the current context's host callback slots, or null when no context is current.
 */
#include "RIRAHostCallbacks.h"

#include "RIRAGlobals.h"

RIRAHostCallbacks* RIRAHostCallbacks::Current() {
  RIRAGlobals* globals = RIRAGlobalsMgr::Get();
  return globals ? &globals->GetHostCallbacks() : nullptr;
}
