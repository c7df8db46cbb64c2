#ifndef KXEFFECTSSTARTUP_H
#define KXEFFECTSSTARTUP_H

// The particle effects library's start-up, run right after the game layer's.
namespace KXEffects {
void Startup();
}

#endif
