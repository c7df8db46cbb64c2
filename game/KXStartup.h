#ifndef KXSTARTUP_H
#define KXSTARTUP_H

// The game layer's start-up hook, run right after the engine context exists.
void KXStartup(int count, const char** arguments);

#endif
