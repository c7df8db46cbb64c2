/* Lua's collector, built with its step function replaced by one that honours the
   engine's time budgets. The stock step stays available under another name. */
#define luaC_step luaC_stepStock
#include "lgc.c"
#undef luaC_step

#include "zl_lua_gc.h"

/* Null until set; a null hook selects stock stepping in luaC_step. */
static zl_lua_gc_hook sFrameBegin;
static zl_lua_gc_hook sFrameContinue;
static zl_lua_gc_end_hook sFrameEnd;
static zl_lua_gc_hook sDuration;

void zl_lua_gc_set_frame_hooks(zl_lua_gc_hook begin, zl_lua_gc_hook cont, zl_lua_gc_end_hook end) {
  sFrameBegin = begin;
  sFrameContinue = cont;
  sFrameEnd = end;
}

void zl_lua_gc_set_duration_hook(zl_lua_gc_hook duration) {
  sDuration = duration;
}

static void stepForDuration(lua_State* L) {
  do {
    /* The hook is asked only after each step, so at least one step always runs, and the step limit
       is ignored. */
    singlestep(L);
  } while (sDuration() > 0);
}

static void stepWithinFrameBudget(lua_State* L, l_mem lim) {
  global_State* g = G(L);
  for (;;) {
    lim -= singlestep(L);
    /* The loop stops when a cycle finishes, the work limit is used up or the frame hook has no
       time left; sFrameEnd follows every budgeted step. */
    if (g->gcstate == GCSpause || lim <= 0 || sFrameContinue() <= 0) break;
  }
  sFrameEnd();
}

static void stepStock(lua_State* L, l_mem lim) {
  global_State* g = G(L);
  do {
    lim -= singlestep(L);
    if (g->gcstate == GCSpause) break;
  } while (lim > 0);
}

static void setNextThreshold(global_State* g) {
  if (g->gcstate != GCSpause) {
    /* Mid-cycle with little debt, the next step waits for GCSTEPSIZE more bytes. Otherwise one
       step's worth of debt is paid and the threshold is set to the current total. */
    if (g->gcdept < GCSTEPSIZE)
      g->GCthreshold = g->totalbytes + GCSTEPSIZE;
    else {
      g->gcdept -= GCSTEPSIZE;
      g->GCthreshold = g->totalbytes;
    }
  } else {
    setthreshold(g);
  }
}

void luaC_step(lua_State* L) {
  global_State* g = G(L);
  /* Debt grows by the bytes allocated beyond the threshold. */
  g->gcdept += g->totalbytes - g->GCthreshold;
  if (sDuration) {
    stepForDuration(L);
  } else {
    l_mem lim = (GCSTEPSIZE / 100) * g->gcstepmul;
    /* A step multiplier of 0 makes the limit practically unbounded. */
    if (lim == 0) lim = (MAX_LUMEM - 1) / 2;
    /* A frame budget applies only when all three hooks are set and the begin hook grants time. */
    int budgeted = sFrameBegin && sFrameContinue && sFrameEnd && sFrameBegin() > 0;
    if (budgeted)
      stepWithinFrameBudget(L, lim);
    else
      stepStock(L, lim);
  }
  setNextThreshold(g);
}
