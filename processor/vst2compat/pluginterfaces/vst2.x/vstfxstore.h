// The bank chunk that a VST3 replacing a VST2 plug-in writes around its state,
// so hosts that knew the VST2 plug-in can still read it. Only the opaque-chunk
// form is described: the fields JUCE's VST3 wrapper writes and reads.
//
// This header is included inside a namespace, so it must not include anything.
// All fields are big-endian on disk; the wrapper converts them. The includer
// has already pulled in <cstddef> (for offsetof) through the JUCE headers.

#pragma once

typedef int VstInt32;

struct fxBank
{
    VstInt32 chunkMagic;     // 'CcnK'
    VstInt32 byteSize;       // size of the bank after this field and chunkMagic
    VstInt32 fxMagic;        // 'FBCh' for an opaque chunk
    VstInt32 version;        // format version (1 or 2)
    VstInt32 fxID;           // the plug-in's unique ID
    VstInt32 fxVersion;      // the plug-in's version code
    VstInt32 numPrograms;
    VstInt32 currentProgram;
    char future[124];        // reserved, zero

    union
    {
        struct
        {
            VstInt32 size;   // length of the chunk in bytes
            char chunk[8];   // the chunk itself; continues past the end of the struct
        } data;
    } content;
};

static_assert (sizeof (VstInt32) == 4, "bank fields are 32 bits");
static_assert (offsetof (fxBank, content) == 156, "bank header layout");
