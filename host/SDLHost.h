#ifndef SDLHOST_H
#define SDLHOST_H

// The host shell: process start-up, engine set-up, the scripts and shutdown.
int HostMain(int argc, char** argv);
void HostSetup(int count, const char** arguments);
void HostPublishInstallDirectory(const char* path);
void HostPublishBuildInfo();
void HostShowCursor(bool show);

#endif
