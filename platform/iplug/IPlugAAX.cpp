/*
 * Binds the kit's plug-in to an AAX host. Each kit parameter is published as a host parameter
 * whose identifier is its 1-based index as text, next to a master bypass. Host changes come back
 * through UpdateParameterNormalizedValue, and kit changes go out through the Inform methods. State
 * travels as a single chunk whose id is the plug-in's unique ID. RenderBlock converts the host's
 * float buffers to the kit's double buffers under the plug-in mutex, processes them and converts
 * them back; the block's transport pointer is set only for the duration of that call.
 */
#include "platform/iplug/IPlugAAX.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>

#include "platform/aax/AAX_CParameter.h"
#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_ITransport.h"
#include "platform/aax/AAX_RenderContext.h"
#include "platform/aax/AAX_StateChunk.h"
#include "platform/common/DenormalGuard.h"
#include "platform/iplug/IGraphics.h"

namespace
{
// "1".."count" to 0..count-1; -1 for anything else.
int ParamIndexForId(const char* identifier, int count)
{
    // Null, empty and leading-zero identifiers are refused, so "0" and "01" never name a parameter
    // and each index has exactly one spelling.
    if (!identifier || !*identifier || *identifier == '0')
        return -1;
    long v = 0;
    for (const char* p = identifier; *p; ++p)
    {
        if (*p < '0' || *p > '9')
            return -1;
        v = v * 10 + (*p - '0');
        // Stops as soon as the number passes count, so v cannot overflow. With count 5, "5" gives
        // 4 and "6" gives -1.
        if (v > count)
            return -1;
    }
    return static_cast<int>(v) - 1;
}
} // namespace

IPlugAAX::IPlugAAX(int nParams, const char* channelIOStr, int nPresets, const char* effectName, const char* productName,
                   const char* mfrName, int vendorVersion, int uniqueID, int mfrID, int latency, bool plugDoesMidi,
                   bool plugDoesChunks, bool plugIsInst)
    : IPlugBase(nParams, channelIOStr, nPresets, effectName, productName, mfrName, vendorVersion, uniqueID, mfrID,
                latency, plugDoesMidi, plugDoesChunks, plugIsInst)
{
    // The identifier strings are built once here; HostParameterId hands out pointers into them.
    mParamIDs.reserve(static_cast<size_t>(NParams()));
    for (int i = 0; i < NParams(); ++i)
        mParamIDs.push_back(std::to_string(i + 1));
    // An initial block length. RenderBlock stores the host's length and resets the audio state
    // whenever a block differs from it.
    StoreBlockSize(1024);
}

IPlugAAX::~IPlugAAX() = default;

const char* IPlugAAX::HostParameterId(int idx) const
{
    // Null outside the list, so the Inform methods do nothing for an index the host never saw.
    if (idx < 0 || idx >= static_cast<int>(mParamIDs.size()))
        return nullptr;
    return mParamIDs[static_cast<size_t>(idx)].c_str();
}

AAX_Result IPlugAAX::InitializeEffect()
{
    AAX_IController* controller = Controller();
    if (!controller)
        return AAX_ERROR_NULL_OBJECT;
    float rate = 0.0f;
    if (controller->GetSampleRate(&rate) != AAX_SUCCESS)
        return AAX_ERROR_INITIALIZE_FAILED;
    const double sampleRate = static_cast<double>(rate);
    // Five seconds of level history at this rate must fit a 32-bit count.
    if (!(sampleRate >= 1.0) || sampleRate * 5.0 >= static_cast<double>(INT32_MAX))
        return AAX_ERROR_INVALID_ARGUMENT;
    // On any exception, the bypass pointer is cleared and every host parameter is removed, so no
    // half-published set stays with the manager.
    try
    {
        PublishHostParameters();
        SetSampleRate(sampleRate);
        ResetAudioState();
    }
    catch (...)
    {
        mBypassParameter = nullptr;
        mParameterManager.RemoveAllParameters();
        return AAX_ERROR_INITIALIZE_FAILED;
    }
    return AAX_SUCCESS;
}

void IPlugAAX::PublishHostParameters()
{
    std::string bypassId;
    GetMasterBypassParameter(&bypassId);
    mBypassParameter = mParameterManager.AddParameter(std::make_unique<AAX_CParameter<bool>>(
        bypassId.c_str(), "Master Bypass", false, AAX_CBinaryTaperDelegate<bool>(),
        AAX_CBinaryDisplayDelegate<bool>("bypass", "on"), true));
    // A null result leaves mBypassParameter null, which BypassIsOn reads as off.
    if (mBypassParameter)
    {
        mBypassParameter->SetNumberOfSteps(2);
        mBypassParameter->SetType(AAX_EParameterType::Discrete);
    }

    for (int i = 0; i < NParams(); ++i)
    {
        const IParam* p = GetParam(i);
        const char* id = mParamIDs[static_cast<size_t>(i)].c_str();
        std::unique_ptr<AAX_IParameter> hostParam;
        if (p->Type() == IParam::kDoubleParam)
        {
            // The unit is taken from UnitForDisplay once, at publish time. It is therefore empty
            // if a value text stood for the value then.
            hostParam = std::make_unique<AAX_CParameter<double>>(
                id, p->ParamName(), p->GetDefault(),
                AAX_CIPlugTaperDelegate<double>(p->GetMin(), p->GetMax(), p->GetCurve()),
                AAX_CUnitDisplayDelegateDecorator<double>(AAX_CNumberDisplayDelegate<double, 2u, 0u>(),
                                                          p->UnitForDisplay()),
                p->IsAutomatable());
            hostParam->SetNumberOfSteps(128);
            hostParam->SetType(AAX_EParameterType::Continuous);
        }
        else
        {
            // Every non-double kind becomes an int host parameter. Its texts are keyed by value,
            // and emplace keeps the first text of a duplicated value, as ValueTextFor does.
            std::map<int, std::string> texts;
            for (int k = 0; k < p->ValueTextCount(); ++k)
            {
                int value = 0;
                const char* text = p->ValueTextAt(k, &value);
                texts.emplace(value, text);
            }
            // Limits and default are truncated to int: an enum of count 1, whose max is 0.1, gets
            // max 0.
            hostParam = std::make_unique<AAX_CParameter<int>>(
                id, p->ParamName(), static_cast<int>(p->GetDefault()),
                AAX_CLinearTaperDelegate<int, 0>(static_cast<int>(p->GetMin()), static_cast<int>(p->GetMax())),
                AAX_CStringDisplayDelegate<int>(std::move(texts)), p->IsAutomatable());
            // The step count is the number of value texts.
            hostParam->SetNumberOfSteps(static_cast<uint32_t>(p->ValueTextCount()));
            hostParam->SetType(AAX_EParameterType::Discrete);
        }
        mParameterManager.AddParameter(std::move(hostParam));
    }
}

AAX_Result IPlugAAX::UpdateParameterNormalizedValue(const char* identifier, double normalizedValue)
{
    // The base class records the value first. Only identifiers that map to a kit parameter are
    // passed on, so the bypass stays host-side.
    const AAX_Result result = AAX_CIPlugParameters::UpdateParameterNormalizedValue(identifier, normalizedValue);
    if (result == AAX_SUCCESS && ParamIndexForId(identifier, NParams()) >= 0)
        ApplyHostParameterValue(identifier, normalizedValue);
    return result;
}

void IPlugAAX::ApplyHostParameterValue(const char* identifier, double normalizedValue)
{
    const int idx = ParamIndexForId(identifier, NParams());
    // Non-finite values are ignored. Finite values are clamped to 0..1, then applied under the
    // plug-in mutex.
    if (idx < 0 || !std::isfinite(normalizedValue))
        return;
    const double n = normalizedValue < 0.0 ? 0.0 : (normalizedValue > 1.0 ? 1.0 : normalizedValue);
    IMutexLock lock(this);
    IParam* param = GetParam(idx);
    // A value already at this position is not reassigned, so it is not rounded again. The controls
    // and the change notice still follow.
    if (n != param->NormalizedValue())
        param->AssignNormalized(n);
    if (IGraphics* gui = GetGUI())
        gui->PushValueToControls(idx, true, n);
    // Applied with the host as the cause, including when the value was unchanged.
    ApplyParameterChange(idx, kChangeByHost);
}

AAX_Result IPlugAAX::StateChunkCount(int32_t* count) const
{
    if (!count)
        return AAX_ERROR_NULL_OBJECT;
    *count = 1;
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::StateChunkIdAt(int32_t index, AAX_CTypeID* id) const
{
    if (!id)
        return AAX_ERROR_NULL_OBJECT;
    // Any other index zeroes the id and reports an error.
    if (index != 0)
    {
        *id = 0;
        return AAX_ERROR_INVALID_CHUNK_INDEX;
    }
    *id = static_cast<AAX_CTypeID>(GetUniqueID());
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::StateChunkSize(AAX_CTypeID id, uint32_t* size)
{
    if (!size)
        return AAX_ERROR_NULL_OBJECT;
    *size = 0;
    if (id != static_cast<AAX_CTypeID>(GetUniqueID()))
        return AAX_ERROR_INVALID_CHUNK_ID;
    try
    {
        // The whole chunk is written just to measure it. Running out of memory is reported as an
        // invalid chunk id.
        ByteChunk chunk;
        if (!WriteStateChunk(&chunk))
            return AAX_ERROR_INVALID_CHUNK_ID;
        *size = static_cast<uint32_t>(chunk.Size());
    }
    catch (const std::bad_alloc&)
    {
        return AAX_ERROR_INVALID_CHUNK_ID;
    }
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::CopyStateChunk(AAX_CTypeID id, void* record, uint32_t recordLength)
{
    if (id != static_cast<AAX_CTypeID>(GetUniqueID()))
        return AAX_ERROR_INVALID_CHUNK_ID;
    if (!record)
        return AAX_ERROR_NULL_OBJECT;
    try
    {
        ByteChunk chunk;
        if (!WriteStateChunk(&chunk))
            return AAX_ERROR_INVALID_CHUNK_ID;
        const uint32_t size = static_cast<uint32_t>(chunk.Size());
        // recordLength is checked before the subtraction, so the unsigned difference cannot wrap.
        if (recordLength < AAX_kChunkDataOffset || size > recordLength - AAX_kChunkDataOffset)
            return AAX_ERROR_INVALID_ARGUMENT;
        AAX_SetChunkDataSize(record, static_cast<int32_t>(size));
        std::memcpy(AAX_ChunkData(record), chunk.GetBytes(), size);
    }
    catch (const std::bad_alloc&)
    {
        return AAX_ERROR_INVALID_CHUNK_ID;
    }
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::ApplyStateChunk(AAX_CTypeID id, const void* record, uint32_t recordLength)
{
    if (id != static_cast<AAX_CTypeID>(GetUniqueID()))
        return AAX_ERROR_INVALID_CHUNK_ID;
    if (!record)
        return AAX_ERROR_NULL_OBJECT;
    if (recordLength < AAX_kChunkDataOffset)
        return AAX_ERROR_INVALID_ARGUMENT;
    const int32_t size = AAX_ChunkDataSize(record);
    // A negative size or one beyond the record's data is refused before anything is copied.
    if (size < 0 || static_cast<uint32_t>(size) > recordLength - AAX_kChunkDataOffset)
        return AAX_ERROR_INVALID_ARGUMENT;
    // A full block is all a restore reads; anything after it is not copied.
    const int32_t fullBlock = 4 + 8 * NParams();
    try
    {
        ByteChunk chunk;
        chunk.PutBytes(AAX_ChunkData(record), std::min(size, fullBlock));
        // A negative result from ReadStateChunk refuses the chunk. Nothing is pushed to the host
        // or the graphics.
        if (ReadStateChunk(&chunk, 0) < 0)
            return AAX_ERROR_INVALID_ARGUMENT;
    }
    catch (const std::bad_alloc&)
    {
        return AAX_ERROR_INVALID_ARGUMENT;
    }
    // Outside the mutex: a host may answer on another thread, which then waits for nothing.
    for (int i = 0; i < NParams(); ++i)
        InformHostOfParamChange(i, GetParam(i)->NormalizedValue());
    {
        // The controls are updated under the mutex, after the host has heard every value.
        IMutexLock lock(this);
        PushParamsToGraphics();
    }
    CountChange();
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::CompareStateChunk(const void* record, uint32_t recordLength, bool* equal) const
{
    if (!equal)
        return AAX_ERROR_NULL_OBJECT;
    *equal = false;
    if (!record || recordLength < AAX_kChunkDataOffset)
        return AAX_ERROR_INVALID_ARGUMENT;
    // A chunk with another id is reported as equal.
    if (AAX_ChunkId(record) != static_cast<AAX_CTypeID>(GetUniqueID()))
    {
        *equal = true;
        return AAX_SUCCESS;
    }
    const int32_t size = AAX_ChunkDataSize(record);
    // A negative size returns success with equal left false.
    if (size < 0)
        return AAX_SUCCESS;
    // Only bytes the record holds are compared, even when its header claims more.
    const size_t held = std::min(static_cast<size_t>(size), static_cast<size_t>(recordLength - AAX_kChunkDataOffset));
    *equal = StateMatches(AAX_ChunkData(record), held);
    return AAX_SUCCESS;
}

void IPlugAAX::BeginInformHostOfParamChange(int idx)
{
    // Touch and release bracket a gesture on the parameter's host identifier.
    if (const char* id = HostParameterId(idx))
        TouchParameter(id);
}

void IPlugAAX::EndInformHostOfParamChange(int idx)
{
    if (const char* id = HostParameterId(idx))
        ReleaseParameter(id);
}

void IPlugAAX::InformHostOfParamChange(int idx, double normalizedValue)
{
    if (const char* id = HostParameterId(idx))
        SetParameterNormalizedValue(id, normalizedValue);
}

double IPlugAAX::HostTempo() const
{
    // Without a transport, outside a render call, or on a failed query, the tempo is 0.
    double tempo = 0.0;
    if (!mBlockTransport || mBlockTransport->GetCurrentTempo(&tempo) != AAX_SUCCESS)
        return 0.0;
    return tempo;
}

void IPlugAAX::ReadTransport(TransportInfo* info) const
{
    if (!info)
        return;
    if (!mBlockTransport)
    {
        // Only playing is set here; the other fields keep whatever the caller put in them.
        info->playing = false;
        return;
    }
    const double ticksPerQuarter = static_cast<double>(AAX_kTicksPerQuarterNote);
    double tempo = 0.0;
    // Each field changes only when its query succeeds. Tick positions are divided by ticks per
    // quarter note to get quarter notes.
    if (mBlockTransport->GetCurrentTempo(&tempo) == AAX_SUCCESS)
        info->tempo = tempo;
    int64_t sample = 0;
    if (mBlockTransport->GetCurrentNativeSampleLocation(&sample) == AAX_SUCCESS)
        info->samplePosition = static_cast<double>(sample);
    int64_t ticks = 0;
    if (mBlockTransport->GetCurrentTickPosition(&ticks) == AAX_SUCCESS)
        info->quarterNotePosition = static_cast<double>(ticks) / ticksPerQuarter;
    bool looping = false;
    int64_t loopStart = 0, loopEnd = 0;
    if (mBlockTransport->GetCurrentLoopPosition(&looping, &loopStart, &loopEnd) == AAX_SUCCESS)
    {
        info->looping = looping;
        info->loopStart = static_cast<double>(loopStart) / ticksPerQuarter;
        info->loopEnd = static_cast<double>(loopEnd) / ticksPerQuarter;
    }
    int32_t numerator = 4, denominator = 4;
    if (mBlockTransport->GetCurrentMeter(&numerator, &denominator) == AAX_SUCCESS)
    {
        info->meterNumerator = numerator;
        info->meterDenominator = denominator;
    }
    bool playing = false;
    // Playing only when the query succeeds and reports true.
    info->playing = mBlockTransport->IsTransportPlaying(&playing) == AAX_SUCCESS && playing;
}

bool IPlugAAX::BypassIsOn() const
{
    // Normalised values of 0.5 and above count as on.
    return mBypassParameter && mBypassParameter->GetNormalizedValue() >= 0.5;
}

void IPlugAAX::RenderBlock(AAX_RenderContext* context)
{
    // Without a length or before initialisation, nothing is written, not even silence.
    if (!context || !context->bufferLength || !IsInitialized())
        return;
    const int nFrames = *context->bufferLength;
    if (nFrames <= 0)
        return;

    uint32_t inStem = 0, outStem = 0;
    Controller()->GetInputStemFormat(&inStem);
    Controller()->GetOutputStemFormat(&outStem);
    // Channels are limited to what both the host's stem and the kit have.
    const int nIn = std::min(AAX_STEM_FORMAT_CHANNEL_COUNT(inStem), NInChannels());
    const int nOut = std::min(AAX_STEM_FORMAT_CHANNEL_COUNT(outStem), NOutChannels());
    const float* const* hostIn = context->audioInputs;
    float* const* hostOut = context->audioOutputs;
    const size_t frames = static_cast<size_t>(nFrames);

    auto writeSilence = [&]
    {
        for (int c = 0; c < nOut; ++c)
            if (hostOut && hostOut[c])
                std::memset(hostOut[c], 0, frames * sizeof(float));
    };
    // Blocks longer than the kit's buffers are counted as failed and silenced before the mutex is
    // taken.
    if (nFrames > kMaxBlockSize)
    {
        mFailedRenders.fetch_add(1, std::memory_order_relaxed);
        writeSilence();
        return;
    }

    // The mutex and the denormal guard are held until the function returns.
    IMutexLock lock(this);
    DenormalGuard flush;
    const bool bypass = BypassIsOn();
    // The transport is valid only inside this call, so every later return clears it first.
    mBlockTransport = context->transport;
    try
    {
        // A change of block length stores the new length and resets the audio state. An exception
        // there counts as a failed render and silences the output.
        if (nFrames != GetBlockSize())
        {
            StoreBlockSize(nFrames);
            ResetAudioState();
        }
    }
    catch (...)
    {
        mBlockTransport = nullptr;
        mFailedRenders.fetch_add(1, std::memory_order_relaxed);
        writeSilence();
        return;
    }

    if (bypass)
    {
        // The host's own samples, untouched: a bypassed instance is transparent to the bit.
        for (int c = 0; c < nOut; ++c)
        {
            if (!hostOut || !hostOut[c])
                continue;
            const float* src = (c < nIn && hostIn) ? hostIn[c] : nullptr;
            if (src)
                std::memmove(hostOut[c], src, frames * sizeof(float));
            else
                std::memset(hostOut[c], 0, frames * sizeof(float));
        }
        mBlockTransport = nullptr;
        return;
    }

    double** in = InputBuffers();
    double** out = OutputBuffers();
    // Every kit input channel is filled, with zeros where the host gives no buffer.
    for (int c = 0; c < NInChannels(); ++c)
    {
        const float* src = (c < nIn && hostIn) ? hostIn[c] : nullptr;
        double* dst = in[c];
        if (!src)
        {
            std::fill(dst, dst + frames, 0.0);
            continue;
        }
        // Samples that are not finite count as silence.
        for (size_t i = 0; i < frames; ++i)
            dst[i] = std::isfinite(src[i]) ? static_cast<double>(src[i]) : 0.0;
    }

    ProcessAudioBlock(in, out, nFrames);
    // A finite double beyond the float range would reach the host as an infinity.
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    for (int c = 0; c < nOut; ++c)
        if (hostOut && hostOut[c])
            for (size_t i = 0; i < frames; ++i)
                hostOut[c][i] = static_cast<float>(std::clamp(out[c][i], -kFloatMax, kFloatMax));
    mBlockTransport = nullptr;
}

void IPlugAAX::StandInPresetsAccess::SetProgramFileListener(std::function<void(const std::string& reason)> listener)
{
    // Under the lock, because ProgramFileFailed copies the listener under it.
    std::lock_guard<std::mutex> lock(mPlug.mProgramFileListenerLock);
    mPlug.mProgramFileListener = std::move(listener);
}

bool IPlugAAX::StandInPresetsAccess::ProgramFileBytes(std::vector<uint8_t>* bytes)
{
    // Running out of memory returns false.
    try
    {
        *bytes = mPlug.ProgramFileBytes();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

void IPlugAAX::ProgramFileFailed(const std::string& reason)
{
    // The listener is copied under the lock and called outside it. It may then call
    // SetProgramFileListener without deadlocking.
    std::function<void(const std::string&)> listener;
    {
        std::lock_guard<std::mutex> lock(mProgramFileListenerLock);
        listener = mProgramFileListener;
    }
    if (listener)
        listener(reason);
}
