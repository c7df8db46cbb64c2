#ifndef KXPACKFILES_H
#define KXPACKFILES_H

// Mounts "data.pck" at "Data", then "pdata.pck" and "audio.pck" at the working
// directory, the latter consulted first. True only when all three mounted.
bool MountPackFiles();

// Mounts one pack, taken from the working directory or else from "Win/Packs/".
bool MountPackFile(const char* name, const char* mountPoint, bool keepExisting);

#endif
