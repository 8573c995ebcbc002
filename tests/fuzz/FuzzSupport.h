#pragma once
// An initialised plug-in instance with a host that answers every value it is told at once, and
// the checks the fuzz targets share.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/aax/AAX_IAutomationDelegate.h"
#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_StateChunk.h"
#include "plugin/BriskoOvellePlus.h"
#include "tests/fuzz/FuzzCheck.h"

class FuzzHost final : public AAX_IAutomationDelegate
{
public:
    FuzzHost() : mController(48000.0f, AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo), plug(CreatePluginInstance())
    {
        FUZZ_CHECK(plug->Initialize(&mController, this) == AAX_SUCCESS);
        FUZZ_CHECK(plug->WriteStateChunk(&defaults));
    }

    AAX_Result PostTouchRequest(const char*) override { return AAX_SUCCESS; }
    AAX_Result PostReleaseRequest(const char*) override { return AAX_SUCCESS; }
    AAX_Result PostSetValueRequest(const char* id, double n) override
    {
        return plug->UpdateParameterNormalizedValue(id, n);
    }

    AAX_CTypeID ChunkId() const { return static_cast<AAX_CTypeID>(plug->GetUniqueID()); }

    // The parameter block as the host would save it.
    std::vector<uint8_t> Saved() const
    {
        std::vector<uint8_t> record(AAX_kChunkDataOffset + 284);
        FUZZ_CHECK(plug->CopyStateChunk(ChunkId(), record.data(), uint32_t(record.size())) == AAX_SUCCESS);
        FUZZ_CHECK(AAX_ChunkDataSize(record.data()) == 284);
        return std::vector<uint8_t>(record.begin() + AAX_kChunkDataOffset, record.end());
    }

    // A record holding the given data, as a host hands it over.
    std::vector<uint8_t> Record(const uint8_t* data, size_t size) const
    {
        std::vector<uint8_t> record(AAX_kChunkDataOffset + size);
        AAX_SetChunkDataSize(record.data(), int32_t(size));
        AAX_SetChunkId(record.data(), ChunkId());
        if (size)
            std::copy(data, data + size, record.begin() + AAX_kChunkDataOffset);
        return record;
    }

    void CheckValuesInRange() const
    {
        for (int i = 0; i < plug->NParams(); ++i)
        {
            const IParam* p = plug->GetParam(i);
            FUZZ_CHECK(std::isfinite(p->Value()));
            FUZZ_CHECK(p->Value() >= p->GetMin() && p->Value() <= p->GetMax());
        }
    }

    // Back to the defaults, so that each input starts from the same values.
    void Reset() { FUZZ_CHECK(plug->ReadStateChunk(&defaults, 0) == 284); }

private:
    AAX_CController mController;

public:
    BriskoOvellePlus* plug;
    ByteChunk defaults;
};
