/*
 * Turns each device key into a concrete, constructible C++ type, so that a number known only at
 * run time can lead to a compiled class. A key passed to chip_model selects a constexpr row, the
 * row's base column selects the firmware line to inherit from, and the row's other columns fill
 * the object's constants. Control comes in through the tuple: entries_of in chip_classes.cpp
 * unpacks its types and pairs Model::key with &Model::create for the factory. The tuple serves
 * purely as a type list there, passed as a null pointer, so no model object exists until a create
 * operation is called.
 */
#pragma once
// The chip model classes, each under its own name, over its firmware line
// (the base column of chip_model_rows), with its constants from its row.
// chip_model_classes lists them in key order; the device factory's table is
// built from that list.

#include <tuple>

#include "zvbttool/chips/chip_model.h"

namespace zvbttool::zvbtdev {

// clang-format off
class zv4502_001_mhs_v1_1_type final : public chip_model<zv4502_001_mhs_v1_1_type, 0x06108A1C> { public: using chip_model::chip_model; };
// The class passes itself as Self so that the inherited static create can run new Self(port_name,
// baud) and return a handle to this exact type. That call needs the using declaration: a derived
// class does not take over its base's constructors by itself, and without it create would not
// compile once the factory table takes its address. For this row the table entry becomes
// {0x06208A1C, &zv4505_001_1spk_v1_1_type::create}.
class zv4505_001_1spk_v1_1_type final : public chip_model<zv4505_001_1spk_v1_1_type, 0x06208A1C> { public: using chip_model::chip_model; };
class zv4507_001_shs_v1_1_type final : public chip_model<zv4507_001_shs_v1_1_type, 0x06308A1C> { public: using chip_model::chip_model; };
class zv4510_001_2spk_v1_1_type final : public chip_model<zv4510_001_2spk_v1_1_type, 0x06408A1C> { public: using chip_model::chip_model; };
// Nothing but the key ties a class to its data; the name is not parsed anywhere in the template. A
// wrong key that still has a row would compile and give this class another model's project name,
// ROM record and firmware line, so check name and key together when editing.
class zv4502_002_mhs_v2_1_type final : public chip_model<zv4502_002_mhs_v2_1_type, 0x06708A1D> { public: using chip_model::chip_model; };
class zv4505_002_1spk_v2_1_type final : public chip_model<zv4505_002_1spk_v2_1_type, 0x06808A1D> { public: using chip_model::chip_model; };
class zv4507_002_shs_v2_1_type final : public chip_model<zv4507_002_shs_v2_1_type, 0x06908A1D> { public: using chip_model::chip_model; };
class zv4510_002_2spk_v2_1_type final : public chip_model<zv4510_002_2spk_v2_1_type, 0x07008A1D> { public: using chip_model::chip_model; };
class zv4509_002_i2s_v2_1_type final : public chip_model<zv4509_002_i2s_v2_1_type, 0x07108A1D> { public: using chip_model::chip_model; };
class zv4503_002_mhs_v2_1_type final : public chip_model<zv4503_002_mhs_v2_1_type, 0x07208A1D> { public: using chip_model::chip_model; };
class zv4506_002_1spk_v2_1_type final : public chip_model<zv4506_002_1spk_v2_1_type, 0x07308A1D> { public: using chip_model::chip_model; };
class zv4508_002_shs_v2_1_type final : public chip_model<zv4508_002_shs_v2_1_type, 0x07408A1D> { public: using chip_model::chip_model; };
// The firmware line is not visible here, because model_line_class derives it from the row.
// Changing a row's base column changes what the class inherits without an edit to this line, and a
// base value with no model_line_class specialization stops the build.
class jx7203clga176_type final : public chip_model<jx7203clga176_type, 0x0771A015> { public: using chip_model::chip_model; };
class jx7203mplga176_type final : public chip_model<jx7203mplga176_type, 0x0771A019> { public: using chip_model::chip_model; };
class zv4501_002_mhs_v2_1_type final : public chip_model<zv4501_002_mhs_v2_1_type, 0x07808A1D> { public: using chip_model::chip_model; };
class jx7204_spk02_v0_1_type final : public chip_model<jx7204_spk02_v0_1_type, 0x0791A017> { public: using chip_model::chip_model; };
class zv4504_002_1spk_v2_1_type final : public chip_model<zv4504_002_1spk_v2_1_type, 0x07A08A1D> { public: using chip_model::chip_model; };
class zv4512_001_spk02_v0_1_type final : public chip_model<zv4512_001_spk02_v0_1_type, 0x07B1A018> { public: using chip_model::chip_model; };
class zv4304s_001a_type final : public chip_model<zv4304s_001a_type, 0x07C0A01C> { public: using chip_model::chip_model; };
class zv4304sf_102a_type final : public chip_model<zv4304sf_102a_type, 0x07C0A01E> { public: using chip_model::chip_model; };
class zv4513s_012_spk02_v2_1_type final : public chip_model<zv4513s_012_spk02_v2_1_type, 0x07E08A27> { public: using chip_model::chip_model; };
class zv4512gm_001_spk02_v1_1_type final : public chip_model<zv4512gm_001_spk02_v1_1_type, 0x07E18A23> { public: using chip_model::chip_model; };
class zv4512gm_002_nspk01_v0_1_type final : public chip_model<zv4512gm_002_nspk01_v0_1_type, 0x07E18A28> { public: using chip_model::chip_model; };
class zv4513gm_012_nspk01_v0_1_type final : public chip_model<zv4513gm_012_nspk01_v0_1_type, 0x07E18A29> { public: using chip_model::chip_model; };
// Order follows the key, not the name: this class shares its name up to the version with the one
// at 0x07E18A28, yet 0x07E18A29, a zv4513gm model, stands between them.
class zv4512gm_002_nspk01_v1_1_type final : public chip_model<zv4512gm_002_nspk01_v1_1_type, 0x07E18A2A> { public: using chip_model::chip_model; };
// The v0_1 class comes after its v1_1 namesake at 0x07E18A23 because the upper halves are equal
// and 0xA018 is greater than 0x8A23.
class zv4512gm_001_spk02_v0_1_type final : public chip_model<zv4512gm_001_spk02_v0_1_type, 0x07E1A018> { public: using chip_model::chip_model; };
class zv4512gm_002_dual_spk_v0_1_type final : public chip_model<zv4512gm_002_dual_spk_v0_1_type, 0x07E1A020> { public: using chip_model::chip_model; };
class zv4513s_001_spk02_v0_1_type final : public chip_model<zv4513s_001_spk02_v0_1_type, 0x07F0A018> { public: using chip_model::chip_model; };
class zv4511gm_001_spk02_v0_1_type final : public chip_model<zv4511gm_001_spk02_v0_1_type, 0x0801A018> { public: using chip_model::chip_model; };
class zv4511gm_012_dual_spk_v0_1_type final : public chip_model<zv4511gm_012_dual_spk_v0_1_type, 0x0801A020> { public: using chip_model::chip_model; };
class zv4511gm_012_spk01_v0_1_type final : public chip_model<zv4511gm_012_spk01_v0_1_type, 0x0801A022> { public: using chip_model::chip_model; };
class zv4511gm_012_spk01_v1_1_type final : public chip_model<zv4511gm_012_spk01_v1_1_type, 0x0801A023> { public: using chip_model::chip_model; };
class zv4511gm_012_dual_spk_v1_1_type final : public chip_model<zv4511gm_012_dual_spk_v1_1_type, 0x0801A024> { public: using chip_model::chip_model; };
// From here to 0x08908A24 the keys share the low half 0x8A24 and differ only in the upper half, so
// the full 32-bit key is needed to tell these models apart.
class zv4501_203_mhs_v3_1_type final : public chip_model<zv4501_203_mhs_v3_1_type, 0x08108A24> { public: using chip_model::chip_model; };
class zv4502_203_mhs_v3_1_type final : public chip_model<zv4502_203_mhs_v3_1_type, 0x08208A24> { public: using chip_model::chip_model; };
class zv4503_203_mhs_v3_1_type final : public chip_model<zv4503_203_mhs_v3_1_type, 0x08308A24> { public: using chip_model::chip_model; };
class zv4504_203_1spk_v3_1_type final : public chip_model<zv4504_203_1spk_v3_1_type, 0x08408A24> { public: using chip_model::chip_model; };
class zv4505_203_1spk_v3_1_type final : public chip_model<zv4505_203_1spk_v3_1_type, 0x08508A24> { public: using chip_model::chip_model; };
class zv4507_203_shs_v3_1_type final : public chip_model<zv4507_203_shs_v3_1_type, 0x08608A24> { public: using chip_model::chip_model; };
class zv4508_203_shs_v3_1_type final : public chip_model<zv4508_203_shs_v3_1_type, 0x08708A24> { public: using chip_model::chip_model; };
class zv4509_203_i2s_v3_1_type final : public chip_model<zv4509_203_i2s_v3_1_type, 0x08808A24> { public: using chip_model::chip_model; };
class zv4510_203_2spk_v3_1_type final : public chip_model<zv4510_203_2spk_v3_1_type, 0x08908A24> { public: using chip_model::chip_model; };
// Shares its low half 0xA01E with zv4304sf_102a_type at 0x07C0A01E; the larger upper half puts it
// last.
class zv4305sf_102a_type final : public chip_model<zv4305sf_102a_type, 0x08B0A01E> { public: using chip_model::chip_model; };
// clang-format on

using chip_model_classes = std::tuple<
    zv4502_001_mhs_v1_1_type,
    zv4505_001_1spk_v1_1_type,
    zv4507_001_shs_v1_1_type,
    zv4510_001_2spk_v1_1_type,
    zv4502_002_mhs_v2_1_type,
    zv4505_002_1spk_v2_1_type,
    zv4507_002_shs_v2_1_type,
    zv4510_002_2spk_v2_1_type,
    zv4509_002_i2s_v2_1_type,
    zv4503_002_mhs_v2_1_type,
    zv4506_002_1spk_v2_1_type,
    zv4508_002_shs_v2_1_type,
    jx7203clga176_type,
    jx7203mplga176_type,
    zv4501_002_mhs_v2_1_type,
    jx7204_spk02_v0_1_type,
    zv4504_002_1spk_v2_1_type,
    zv4512_001_spk02_v0_1_type,
    zv4304s_001a_type,
    zv4304sf_102a_type,
    zv4513s_012_spk02_v2_1_type,
    zv4512gm_001_spk02_v1_1_type,
    zv4512gm_002_nspk01_v0_1_type,
    zv4513gm_012_nspk01_v0_1_type,
    zv4512gm_002_nspk01_v1_1_type,
    zv4512gm_001_spk02_v0_1_type,
    zv4512gm_002_dual_spk_v0_1_type,
    zv4513s_001_spk02_v0_1_type,
    zv4511gm_001_spk02_v0_1_type,
    zv4511gm_012_dual_spk_v0_1_type,
    zv4511gm_012_spk01_v0_1_type,
    zv4511gm_012_spk01_v1_1_type,
    zv4511gm_012_dual_spk_v1_1_type,
    zv4501_203_mhs_v3_1_type,
    zv4502_203_mhs_v3_1_type,
    zv4503_203_mhs_v3_1_type,
    zv4504_203_1spk_v3_1_type,
    zv4505_203_1spk_v3_1_type,
    zv4507_203_shs_v3_1_type,
    zv4508_203_shs_v3_1_type,
    zv4509_203_i2s_v3_1_type,
    zv4510_203_2spk_v3_1_type,
    zv4305sf_102a_type>;

// A new model needs three matching edits: a row in chip_model_rows, a class line and a tuple
// entry. This stops the build when the tuple and the rows differ in number, for example 44 rows
// against the 43 classes listed. It compares counts only: a class listed twice while another is
// left out still passes, and so does an entry out of key order, so keep both right by hand.
static_assert(std::tuple_size_v<chip_model_classes> == chip_model_count, "one class per model row");

}  // namespace zvbttool::zvbtdev
