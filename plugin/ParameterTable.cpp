/*
 * Turns each row of the parameter table into a definition of the parameter with the row's index,
 * and maps a sync choice to its note length in sixteenths.
 */
#include "plugin/ParameterTable.h"

#include "platform/iplug/IPlugBase.h"

int SyncStepsForIndex(int index)
{
    static constexpr int kLongSteps[4] = {6, 8, 12, 16};
    // Choices 0 to 5 are their own step counts; 6 to 9 index kLongSteps, e.g. 9 gives
    // kLongSteps[3] = 16; anything above 9 returns 0, off.
    if (index < 6)
        return index;
    if (index <= 9)
        return kLongSteps[index - 6];
    return 0;
}

void DefineParameters(IPlugBase& plug)
{
    for (const ParamRow& row : kParamTable)
    {
        IParam* p = plug.GetParam(row.index);
        switch (row.kind)
        {
        case ParamKind::Bool: p->DefineBool(row.name, row.defaultValue != 0.0, "", ""); break;
        case ParamKind::Enum:
            p->DefineEnum(row.name, static_cast<int>(row.defaultValue), row.texts.count, "", "");
            for (int k = 0; k < row.texts.count; ++k)
                p->AddValueText(row.texts.entries[k].value, row.texts.entries[k].text);
            break;
        case ParamKind::Double:
            // The curve goes in afterwards, as the kit's definition takes curve 1.
            p->DefineDouble(row.name, row.unit, "", row.defaultValue, row.minimum, row.maximum, row.step, 1.0);
            if (row.curve != 1.0)
                p->SetCurve(row.curve);
            break;
        }
    }
}
