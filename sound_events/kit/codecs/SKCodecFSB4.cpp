#include "SKCodec.h"
const SKCodecDescription* SKCodecFSB4Description() { return nullptr; }
const SKCodecDescription* SKCodecFSB5Description() { return nullptr; }
