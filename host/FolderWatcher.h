#ifndef FOLDERWATCHER_H
#define FOLDERWATCHER_H

// A development aid: watches a folder tree and runs again every Lua script
// whose last-write time moves forward, so that edited scripts take effect in
// the running game. Process-wide, main thread only.
namespace FolderWatcher {

// Takes the root of the tree (a trailing "/" is added when missing) and looks
// at it once: the scripts found are recorded, not run.
void Start(const char* rootFolder);

// Once per frame. Every second change notification, counted over all watched
// folders, rescans the tree.
void Poll();

// Forgets every file and folder and closes the notifications.
void Cleanup();

}  // namespace FolderWatcher

#endif
