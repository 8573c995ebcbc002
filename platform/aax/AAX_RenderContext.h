#pragma once
// The instance context that the host hands to the render callback: one pointer-sized slot per
// field number. What each slot holds depends on how the component declared that field.
#include "platform/aax/AAX.h"

#include <cstddef>
#include <cstdint>

class AAX_ITransport;

enum AAX_EContextField : AAX_CFieldIndex
{
    AAX_kFieldAudioInputs = 0,
    AAX_kFieldAudioOutputs = 1,
    AAX_kFieldBufferLength = 3,
    AAX_kFieldInputMidi = 5,        // input MIDI node, or 4 bytes of private data
    AAX_kFieldGlobalMidi = 6,       // global MIDI node, or 4 bytes of private data
    AAX_kFieldTransport = 7,        // transport node, or 4 bytes of private data
    AAX_kFieldParametersObject = 8, // 8 bytes of private data: the parameters object's address
    AAX_kFieldMeters = 9,           // meters, or 4 bytes of private data
    AAX_kFieldCount = 10
};

struct AAX_RenderContext
{
    const float* const* audioInputs = nullptr; // 0: one buffer of bufferLength samples per input
    float* const* audioOutputs = nullptr;      // 1: one buffer per output
    void* field2 = nullptr;                    // not declared
    const int32_t* bufferLength = nullptr;     // 3: frames in this block
    void* field4 = nullptr;                    // not declared
    void* inputMidi = nullptr;                 // 5
    void* globalMidi = nullptr;                // 6
    AAX_ITransport* transport = nullptr;       // 7: the host transport of this block
    void* parametersObject = nullptr;          // 8: points to the 8 bytes holding the object's address
    void* meters = nullptr;                    // 9
};

static_assert(offsetof(AAX_RenderContext, bufferLength) == AAX_kFieldBufferLength * sizeof(void*));
static_assert(offsetof(AAX_RenderContext, transport) == AAX_kFieldTransport * sizeof(void*));
static_assert(offsetof(AAX_RenderContext, parametersObject) == AAX_kFieldParametersObject * sizeof(void*));
static_assert(sizeof(AAX_RenderContext) == AAX_kFieldCount * sizeof(void*));

// The slot of a field that holds a node or private data (2, 4, 5, 6, 8, 9), for a host laying
// out a context from a component's declarations; null for the typed fields 0, 1, 3 and 7.
inline void** AAX_PrivateDataSlot(AAX_RenderContext& context, AAX_CFieldIndex field)
{
    switch (field)
    {
    case 2: return &context.field2;
    case 4: return &context.field4;
    case AAX_kFieldInputMidi: return &context.inputMidi;
    case AAX_kFieldGlobalMidi: return &context.globalMidi;
    case AAX_kFieldParametersObject: return &context.parametersObject;
    case AAX_kFieldMeters: return &context.meters;
    default: return nullptr;
    }
}

// The render callback every component registers: one call renders `first` up to `end`.
using AAX_CRenderCallback = void (*)(AAX_RenderContext* const* first, AAX_RenderContext* const* end);
