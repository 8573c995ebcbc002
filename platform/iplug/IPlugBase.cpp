#include "platform/iplug/IPlugBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/iplug/IGraphics.h"
#include "platform/ycairo/ycairo.h"

namespace
{
template <size_t N>
void CopyName(char (&dst)[N], const char* src)
{
    std::snprintf(dst, N, "%s", src ? src : "");
}

// Blank-separated "in-out" pairs; items that do not parse are skipped.
std::vector<IPlugBase::ChannelConfig> ParseChannelConfigs(const char* text)
{
    std::vector<IPlugBase::ChannelConfig> configs;
    if (!text)
        return configs;
    const char* p = text;
    while (*p)
    {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        IPlugBase::ChannelConfig c;
        if (std::sscanf(p, "%d-%d", &c.nIn, &c.nOut) == 2)
            configs.push_back(c);
        while (*p && *p != ' ')
            ++p;
    }
    return configs;
}
} // namespace

IPlugBase::IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
                     const char* productName, const char* mfrName, int vendorVersion, int uniqueID,
                     int mfrID, int latency, bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst)
    : mVersion(vendorVersion), mUniqueID(uniqueID), mMfrID(mfrID), mLatency(latency),
      mDoesMidi(plugDoesMidi), mDoesChunks(plugDoesChunks), mIsInst(plugIsInst)
{
    CopyName(mEffectName, effectName);
    CopyName(mProductName, productName);
    CopyName(mMfrName, mfrName);

    mParams.reserve(static_cast<size_t>(std::max(nParams, 0)));
    for (int i = 0; i < nParams; ++i)
        mParams.push_back(std::make_unique<IParam>());
    mPresets.resize(static_cast<size_t>(std::max(nPresets, 0)));

    mChannelConfigs = ParseChannelConfigs(channelIOStr);
    int nIn = 0, nOut = 0;
    for (const ChannelConfig& c : mChannelConfigs)
    {
        nIn = std::max(nIn, c.nIn);
        nOut = std::max(nOut, c.nOut);
    }
    mInBuffers.resize(static_cast<size_t>(nIn));
    mOutBuffers.resize(static_cast<size_t>(nOut));
    mInPtrs.assign(static_cast<size_t>(nIn), nullptr);
    mOutPtrs.assign(static_cast<size_t>(nOut), nullptr);
}

IPlugBase::~IPlugBase()
{
    // The controls may still point at parameters and at the context: graphics go first.
    delete mGraphics;
    mGraphics = nullptr;
    mParams.clear();
    mPresets.clear();
    mInBuffers.clear();
    mOutBuffers.clear();
    delete mYCairoContext;
    mYCairoContext = nullptr;
}

void IPlugBase::ResetAudioState()
{
    IMutexLock lock(this);
}

void IPlugBase::ApplyParameterChange(int, int)
{
    IMutexLock lock(this);
}

void IPlugBase::ProcessAudioBlock(double** inputs, double** outputs, int nFrames)
{
    if (nFrames <= 0)
        return;
    const size_t bytes = static_cast<size_t>(nFrames) * sizeof(double);
    for (int c = 0; c < NOutChannels(); ++c)
    {
        if (c < NInChannels())
            std::memmove(outputs[c], inputs[c], bytes);
        else
            std::memset(outputs[c], 0, bytes);
    }
}

bool IPlugBase::WriteStateChunk(ByteChunk* chunk)
{
    return SerializeParams(chunk);
}

int IPlugBase::ReadStateChunk(const ByteChunk* chunk, int startPos)
{
    return UnserializeParams(chunk, startPos);
}

void IPlugBase::SetParameterFromGUI(int idx, double normalizedValue)
{
    IMutexLock lock(this);
    IParam* param = GetParam(idx);
    if (!param || !std::isfinite(normalizedValue))
        return;
    const double n = std::clamp(normalizedValue, 0.0, 1.0);
    param->AssignNormalized(n);
    InformHostOfParamChange(idx, n);
    ApplyParameterChange(idx, kChangeByEditor);
}

void IPlugBase::BeginInformHostOfParamChange(int) {}
void IPlugBase::EndInformHostOfParamChange(int) {}
void IPlugBase::InformHostOfParamChange(int, double) {}

bool IPlugBase::SerializeParams(ByteChunk* chunk)
{
    IMutexLock lock(this);
    if (!chunk)
        return false;
    chunk->PutInt32(NParams());
    for (const auto& p : mParams)
        chunk->PutDouble(p->Value());
    return chunk->Size() > 0;
}

int IPlugBase::UnserializeParams(const ByteChunk* chunk, int startPos)
{
    IMutexLock lock(this);
    int pos = -1;
    int32_t count = 0;
    if (chunk && startPos >= 0)
        pos = chunk->GetInt32(&count, startPos);
    if (pos >= 0)
    {
        count = std::min(count, static_cast<int32_t>(NParams()));
        for (int i = 0; i < count; ++i)
        {
            double v = 0.0;
            const int next = chunk->GetDouble(&v, pos);
            if (next < 0)
            {
                mParams[static_cast<size_t>(i)]->SetClamped(0.0);
                pos = -1;
                break;
            }
            mParams[static_cast<size_t>(i)]->SetClamped(v);
            pos = next;
        }
    }
    for (int i = 0; i < NParams(); ++i)
        ApplyParameterChange(i, kChangeByStateRestore);
    return pos;
}

IParam* IPlugBase::GetParam(int idx)
{
    if (idx < 0 || idx >= NParams())
        return nullptr;
    return mParams[static_cast<size_t>(idx)].get();
}

const IParam* IPlugBase::GetParam(int idx) const
{
    if (idx < 0 || idx >= NParams())
        return nullptr;
    return mParams[static_cast<size_t>(idx)].get();
}

void IPlugBase::InstallGraphics(IGraphics* graphics)
{
    if (!graphics)
        return;
    IMutexLock lock(this);
    graphics->PrepDraw();
    for (int i = 0; i < NParams(); ++i)
        graphics->PushValueToControls(i, true, mParams[static_cast<size_t>(i)]->NormalizedValue());
    if (graphics != mGraphics)
    {
        delete mGraphics;
        mGraphics = graphics;
    }
    if (mYCairoContext)
        mYCairoContext->BuildSurface(graphics);
}

void IPlugBase::AttachYCairoContext(ycairo_context* context)
{
    if (context == mYCairoContext)
        return;
    delete mYCairoContext;
    mYCairoContext = context;
}

const char* IPlugBase::PresetName(int idx) const
{
    if (idx < 0 || idx >= NPresets())
        return "";
    return mPresets[static_cast<size_t>(idx)].mName;
}

void IPlugBase::StoreBlockSize(int blockSize)
{
    // Should a resize fail part-way, the next block must not trust the buffers' length.
    mBlockSize = 0;
    const size_t n = static_cast<size_t>(std::max(blockSize, 0));
    for (size_t c = 0; c < mInBuffers.size(); ++c)
    {
        mInBuffers[c].assign(n, 0.0);
        mInPtrs[c] = mInBuffers[c].data();
    }
    for (size_t c = 0; c < mOutBuffers.size(); ++c)
    {
        mOutBuffers[c].assign(n, 0.0);
        mOutPtrs[c] = mOutBuffers[c].data();
    }
    mBlockSize = blockSize;
}

bool IPlugBase::LoadPreset(int)
{
    return false;
}

void IPlugBase::ModifyCurrentPreset(const char*) {}

bool IPlugBase::SaveProgramFile(const char*)
{
    return false;
}

bool IPlugBase::LoadProgramFile(const char*)
{
    return false;
}
