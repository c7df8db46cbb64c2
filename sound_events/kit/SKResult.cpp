/*
 * Maps each kit result code to a fixed English message for logs and error reports.
 */
#include "SKTypes.h"

// Returns a static string that is not to be freed; any value without a case of its own gets the
// generic message.
const char* SKResultString(SKResult result) {
  switch (result) {
    case SK_OK: return "No errors.";
    case SK_ERR_CHANNEL_ALLOC: return "No channel could be found or stolen to play the sound.";
    case SK_ERR_CHANNEL_STOLEN: return "The channel now plays another sound.";
    case SK_ERR_DSP_NOTFOUND: return "The plug-in or DSP unit was not found.";
    // The MPEG decoder also returns this when a stream won't open or decoding fails before any
    // bytes came.
    case SK_ERR_FILE_BAD: return "The file could not be read or its handle is bad.";
    case SK_ERR_FILE_DISKEJECTED: return "Media was ejected while reading. ";
    // The MPEG decoder returns this when a sample has nothing left to read, or when no sample is
    // open.
    case SK_ERR_FILE_EOF: return "The end of the file came before the data that was needed.";
    case SK_ERR_FILE_NOTFOUND: return "File not found. ";
    case SK_ERR_FILE_UNWANTED: return "The file was accessed when no file access was wanted.";
    case SK_ERR_FORMAT: return "The file or its audio format is not supported.";
    case SK_ERR_UNINITIALIZED: return "The system is not initialised for this operation.";
    case SK_ERR_INITIALIZED: return "Not allowed once the system is initialised.";
    case SK_ERR_INTERNAL: return "Internal error: data that should never occur.";
    case SK_ERR_INVALID_HANDLE: return "The handle is invalid or stale.";
    case SK_ERR_INVALID_PARAM: return "An invalid parameter was passed.";
    case SK_ERR_INVALID_POSITION: return "An invalid seek position was passed to this function. ";
    case SK_ERR_MEMORY: return "Not enough memory.";
    case SK_ERR_MEMORY_CANTPOINT: return "The data cannot be played from the caller's memory.";
    case SK_ERR_NEEDS2D: return "The operation needs a 2D sound.";
    case SK_ERR_NEEDS3D: return "The operation needs a 3D sound.";
    case SK_ERR_NEEDSSOFTWARE: return "The operation needs the software mixer.";
    case SK_ERR_NOTREADY: return "The sound or bank is still opening or loading.";
    case SK_ERR_OUTPUT_CREATEBUFFER: return "The output buffer could not be created.";
    case SK_ERR_REVERB_INSTANCE: return "The reverb instance cannot be set.";
    // The MPEG decoder returns this for samples that have other than one or two channels.
    case SK_ERR_TOOMANYCHANNELS: return "The sound has more channels than the mixer takes.";
    case SK_ERR_READONLY: return "The setting is read-only.";
    case SK_ERR_UNSUPPORTED: return "The operation is not supported.";
    case SK_ERR_VERSION: return "The file version is not supported.";
    case SK_ERR_EVENT_FAILED: return "No event instance could be obtained.";
    case SK_ERR_EVENT_INFOONLY: return "Not allowed on an information-only event.";
    case SK_ERR_EVENT_INTERNAL: return "Internal error of the event system.";
    case SK_ERR_EVENT_MAXSTREAMS: return "The maximum number of streams was reached.";
    case SK_ERR_EVENT_MISMATCH: return "A sound bank does not match the project that refers to it.";
    case SK_ERR_EVENT_NAMECONFLICT: return "A category of that name exists already.";
    case SK_ERR_EVENT_NOTFOUND: return "The event, group, category or property was not found.";
    case SK_ERR_EVENT_GUIDCONFLICT: return "An event with the same identifier exists already.";
    case SK_ERR_EVENT_ALREADYLOADED: return "The project or bank is loaded already.";
    case SK_ERR_MUSIC_UNINITIALIZED: return "The music system is not initialised.";
    case SK_ERR_MUSIC_NOTFOUND: return "The music entity was not found.";
    case SK_ERR_MUSIC_NOCALLBACK: return "A music callback is required but not set.";
    default: return "Unknown error.";
  }
}
