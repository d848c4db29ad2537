// Writes the seed corpus of the fuzz targets from the test fixtures:
//   <folder>/msf/*  <folder>/bin/*  <folder>/ipf/*  <folder>/tlv/*  <folder>/hex/*  <folder>/settings/*,
//   <folder>/e2p_text/*, <folder>/ext_blocks/* (two block streams), <folder>/tag_tlv/* (NFC tags), and small hand-made seeds for the INI, text, parser, frame and MT885x reply targets.
// Each seed starts with the form byte its target reads first (where it has one).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/device_keys.h"
#include "support/ext_data_fixtures.h"
#include "support/file_fixtures.h"
#include "support/nfc_tags.h"
#include "sim/scribbet_ds/ds_sample.h"
#include "support/tlv_images.h"
#include "zvbttool/formats/e2p_text.h"
#include "zvbttool/transport/flashport_frame.h"

namespace {

namespace fs = std::filesystem;
using zvbttool::byte_vector;

void write_seed(const fs::path& folder, const std::string& name, std::uint8_t form, const byte_vector& bytes)
{
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(form));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

byte_vector without_seal(byte_vector bytes)
{
    bytes.resize(bytes.size() - zvbttool::e2pfile::seal_size);
    return bytes;
}

// The script up to its ENDS line: the target adds a correct one.
byte_vector without_ends_line(byte_vector bytes, zv_test::text_encoding encoding)
{
    const std::string text = zv_test::to_text(bytes);
    const std::size_t at = text.rfind(zv_test::to_text(zv_test::encode_text(L"ENDS ", encoding)));
    bytes.resize(at);
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    for (const char* name : {"msf", "bin", "ipf", "e2p_text", "tlv", "hex", "settings", "ini", "textfile", "parser",
                             "flashport_frames", "mt885x_replies", "n4010_replies", "n4010_plan", "ht3000_frames",
                             "sbox_lines", "hci_proxy", "ext_blocks", "hex_file", "definition", "msf_load",
                             "gu_calibration", "tag_tlv", "instrument_params", "station_intel_hex",
                             "mt8852_result_items", "hbin_file", "manufacture_info", "exchange_files",
                             "own_values_file"})
        fs::create_directories(root / name);

    using zv_test::text_encoding;
    std::vector<std::wstring> lines = zv_test::sample_msf_lines();
    lines.insert(lines.end(), {L"EXTDATA A", L"1", L"EXTDATAEND B", L"EXTDATA A", L"ITEM x y "});
    int n = 0;
    for (auto encoding : {text_encoding::utf16_le, text_encoding::utf16_be, text_encoding::utf8_bom, text_encoding::ansi}) {
        const byte_vector script = zv_test::msf_bytes(zv_test::sample_msf_lines(), encoding);
        write_seed(root / "msf", "script" + std::to_string(n), 0, script);
        write_seed(root / "msf", "body" + std::to_string(n), 1, without_ends_line(script, encoding));
        write_seed(root / "msf", "broken" + std::to_string(n), 1,
                   without_ends_line(zv_test::msf_bytes(lines, encoding), encoding));
        ++n;
    }

    zvbttool::bin_image image = zv_test::sample_image(64);
    image.txt_files.push_back(zv_test::sample_text_file());
    zvbttool::ipf_patch patch = zv_test::sample_patch();
    patch.name = "p.ipf";
    patch.lines = {"DEVICE 0771A015"};
    image.ipf_files.push_back(patch);
    for (int version : {2, 3, 4}) {
        const byte_vector file = zv_test::container_bytes(image, version);
        write_seed(root / "bin", "ehv" + std::to_string(version), 0, file);
        write_seed(root / "bin", "ehv" + std::to_string(version) + "_body", 1, without_seal(file));
    }
    const byte_vector legacy = zv_test::legacy_bytes(zv_test::sample_image(1024).header);
    write_seed(root / "bin", "legacy", 0, legacy);
    write_seed(root / "bin", "legacy_body", 1, without_seal(legacy));

    const std::string text = zv_test::ipf_text(zv_test::sample_patch());
    std::ofstream(root / "ipf" / "patch", std::ios::binary) << text;
    zvbttool::ipf_patch long_patch;
    long_patch.device = 1;
    long_patch.entries.emplace_back(0, "run", 0xFF00, byte_vector(256, 0x5A), 0);
    std::ofstream(root / "ipf" / "long", std::ios::binary) << zv_test::ipf_text(long_patch);

    // A container the writer takes again (512 data bytes), for the round trip.
    zvbttool::bin_image writable = zv_test::sample_image(512);
    writable.txt_files.push_back(zv_test::sample_text_file());
    writable.ipf_files.push_back(patch);
    write_seed(root / "bin", "writable", 0, zv_test::container_bytes(writable, 4));

    // EEPROM text files as the library dumps them.
    zvbttool::e2p_image dump = zv_test::sample_text_file();
    std::ofstream(root / "e2p_text" / "small", std::ios::binary) << zvbttool::e2pfile::format_e2p_text(dump);
    dump.cells.assign(0x120, 0x5A);
    dump.cells[0x11F] = zvbttool::e2p_image::no_data;
    std::ofstream(root / "e2p_text" / "rows", std::ios::binary) << zvbttool::e2pfile::format_e2p_text(dump);

    // TLV images have no form byte: the whole seed is the image.
    const std::pair<const char*, byte_vector> images[] = {
        {"sram_empty", zv_test::sram_image_empty()},
        {"sram_rf", zv_test::sram_image_rf()},
        {"ef_empty", zv_test::ef_image_empty()},
        {"ef_full", zv_test::ef_image_full()},
    };
    for (const auto& [name, image] : images)
        std::ofstream(root / "tlv" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    const std::string ini = "; settings\r\n[SYSTEM]\r\n Port = ttyUSB0 \r\nQuoted=\"a b\"\r\n[Other]\nK=v\n";
    std::ofstream(root / "ini" / "utf8", std::ios::binary) << ini;
    std::ofstream(root / "textfile" / "utf8", std::ios::binary) << "\xEF\xBB\xBF" << ini << "\r\r\n\n\r";
    for (auto encoding : {text_encoding::utf16_le, text_encoding::utf16_be}) {
        byte_vector wide = zv_test::byte_order_mark(encoding);
        const byte_vector body = zv_test::encode_text(L"[S]\r\nK=\u00E9\r\n", encoding);
        wide.insert(wide.end(), body.begin(), body.end());
        const std::string name = encoding == text_encoding::utf16_le ? "utf16le" : "utf16be";
        std::ofstream(root / "ini" / name, std::ios::binary) << zv_test::to_text(wide);
        std::ofstream(root / "textfile" / name, std::ios::binary) << zv_test::to_text(wide);
    }
    std::ofstream(root / "parser" / "tokens", std::ios::binary) << "SET PORT 0x10 'a=41=3D' \"q w\" BAUD 115200";
    write_seed(root / "flashport_frames", "frame", 3,
               zvbttool::zvbtdev::flashport_wire::encode_frame(byte_vector{0x44, 0x3C, 0x00, 0x10}));

    // Intel HEX blocks and settings files are plain text.
    std::ofstream(root / "hex" / "two_banks", std::ios::binary)
        << ":020000040000FA\r\n:0400100001020304E2\r\n:020000040002F8\r\n:01FFFF00AB56\r\n:00000001FF\r\n";
    std::ofstream(root / "station_intel_hex" / "two_banks", std::ios::binary)
        << ":020000040000FA\r\n:0400100001020304E2\r\n:020000040002F8\r\n:01FFFF00AB56\r\n:00000001FF\r\n";
    std::ofstream(root / "station_intel_hex" / "skipped_bank", std::ios::binary)
        << ":020000040002F8\r\n:0100000007F8\r\n:020000040001F9\r\n:0100040008F3\r\n";
    std::ofstream(root / "settings" / "saved", std::ios::binary)
        << "[INTERFACE0]\r\nENABLE=on\r\nPORT=COM3\r\nBAUDRATE_s=115200:32\r\n"
           "[SYSTEM]\r\nENLOG=on\r\nLOGPATH=/var/log\r\nALARM=off\r\nMSFPATH=a.msf\r\nWRIMODE=0\r\n";
    // The station's own file, its checksum line left for the target to make
    // (first byte 1): form 1 whole, form 2 after the start the target puts in
    // front (first byte 3), and form 3, which closes its S/Ns with the
    // values' generation, after form 3's start (first byte 7).
    const std::string own_values =
        "[BtAddressesGiven]\nStart=001122330000\nCount=100\nNext=001122330005\nLeft=95\n"
        "Spans=001122330000-001122330002,001122330004-001122330004\n[Serials]\nNEXT_SERIAL_NUM=7\n"
        "SI64_DEVICE_NAME_SN=3\nSI64_SPP_ACC_SN=0\n";
    std::ofstream(root / "own_values_file" / "given", std::ios::binary)
        << '\1' << "; The Bluetooth addresses and S/Ns this station handed out. The station alone writes this file: "
                    "never edit it, and remove it only together with its settings file.\n"
        << own_values;
    const std::string folder_lines =
        "[Folder]\nInode=1234\nBirth=1734480595.944585532\nMachine=3d1219c7a5e04f0b8c6d2e1f0a9b8c7d\n";
    std::ofstream(root / "own_values_file" / "given_form_2", std::ios::binary) << '\3' << folder_lines << own_values;
    std::ofstream(root / "own_values_file" / "given_form_3", std::ios::binary)
        << '\7' << folder_lines << own_values << "VALUES_GENERATION=4\n";
    // A settings file's lines of the folder its values were handed out in and
    // of the values' generation.
    std::ofstream(root / "own_values_file" / "settings_lines", std::ios::binary)
        << '\0' << "[Benchrun2]\r\nCRC_SUM=0\r\nWRITTEN_IN_FOLDER=1234,1734480595.944585532,"
                    "3d1219c7a5e04f0b8c6d2e1f0a9b8c7d,/home/op/.config/ZVKM\r\nVALUES_GENERATION=4\r\n";
    // The script editor: a HEX block, the sample product's definition and a
    // script body for it.
    std::ofstream(root / "hex_file" / "two_banks", std::ios::binary)
        << ";Project Name:X;\r\n:020000040000FA\r\n:0400100001020304E2\r\n:00000001FF\r\n";
    zvsim::scribbet_ds::sample_files sample;
    sample.flash = "/none/flash.hex";
    sample.image = "/none/demo.bin";
    sample.patch = "/none/demo.ipf";
    sample.app_code = "/none/app_code.hex";
    std::ofstream(root / "definition" / "sample", std::ios::binary) << zvsim::scribbet_ds::sample_definition(sample);
    std::ofstream(root / "msf_load" / "body", std::ios::binary)
        << "PRODUCTNAME DEMO\r\nDUT 0771A015\r\nRFINDEVICE 2003\r\nMETERDEVICE 2014\r\n"
           "ITEM 10 PARAM_EEPSIZE 6 BAUD \"115200\" NOTE \"a b\" \r\nITEM 250 TESTPINS \"00000000000000FF\" "
           "TESTDATA \"0000000A\" PROCESS_TYPE 1 \r\nEXTDATA 0000000A\r\n01 02\r\nEXTDATAEND 0000000A\r\n";
    // MT885x replies: a parameter text, then reply chunks (length byte, bytes)
    // as the driver's tests see them.
    auto replies = [&](const std::string& name, const std::string& text, std::initializer_list<std::string> chunks) {
        std::ofstream out(root / "mt885x_replies" / name, std::ios::binary | std::ios::trunc);
        out.put(static_cast<char>(text.size()));
        out << text;
        for (const auto& chunk : chunks) {
            out.put(static_cast<char>(chunk.size()));
            out << chunk;
        }
    };
    replies("open", "-40.1", {"0\n", "0\n", "ANRITSU,MT8852B,6201234567,4.16\n", "ANRITSU,MT8852B,62012345", "67,C4.16.902c\n",
                              "0\n", "4\n", "CWMEAS\n", "FREQ,2441000000,0.003\n", "1200\n", "1900\n"});
    replies("cw", "10000", {"0\n", "0\n", "ANRITSU,MT8850A,1,4.14\n", "5\n", "32\n", "SCRIPT\n", "1\n",
                            "FREQ,2402000000,0.001\n", "0\n", "-10.05\n", "-10.2\n", "0\n", "4\n0\n4\n4\n"});
    replies("results", ",a,,b,", {"0\n", "0\n", "ANRITSU,MT8852A,1,2,3\n", "\n", "abc\n", "MI0,FAIL\nOP0,PASS\n",
                                  "XLEMI,HOPONALL,PASS\n", "OPTSTATUS,1,2,27\n", "ALL TESTS PASSED\n", "128\n"});

    // MT8852 result items: their parameter text, the driver's open, then the
    // result lines of the items' tests, each reply once.
    auto item_replies = [&](const std::string& name, const std::string& text, std::initializer_list<std::string> lines) {
        std::ofstream out(root / "mt8852_result_items" / name, std::ios::binary | std::ios::trunc);
        out.put(static_cast<char>(text.size()));
        out << text;
        for (const std::string chunk : {"0\n", "0\n", "ANRITSU,MT8852B,6201234567,4.16\n"}) {
            out.put(static_cast<char>(chunk.size()));
            out << chunk;
        }
        for (const auto& line : lines) {
            out.put(static_cast<char>(line.size() + 1));
            out << line << '\n';
        }
    };
    item_replies("op", "HOPPING HOPBOTH HOPMODE ALL LFREQSEL ON",
                 {"OP0,TRUE,1.5,2.5,0.5,3.5,FALSE", "XOP,HOPOFFL,TRUE,1,2,3,4,0,10,PASS", "XOP,HOPOFFM,TRUE,1,2,3,4,0,PASS"});
    item_replies("mi", "DHXPKT2M 2DH5 DHXPKT3M OFF",
                 {"OP0,TRUE,1,2,3,4,TRUE", "PC0,TRUE,1,2,3,4,5,FALSE", "IC0,TRUE,1,2,3,4,TRUE", "CD0,TRUE,1,T,2,T,3,T,4,TRUE",
                  "SS0,TRUE,1,2,3,4,TRUE", "MS0,TRUE,1,2,3,4,TRUE", "MI0,TRUE,1,2,3,4,5,TRUE",
                  "XMI,HOPOFFL,TRUE,1,2,3,4,5,10,200,0,10,PASS", "XMI,HOPOFFM,TRUE,1,2,3,4,5,0,0,0,10,PASS"});
    item_replies("edr_le", "DHXPKT2M off DHXPKT3M 3DH5 HOPPING HOPON HOPMODE ANY",
                 {"ERP0,TRUE,1,2,3,TRUE,TRUE,4,5,6,FALSE", "XERP,HOPONANYMAX,TRUE,1,2,3,TRUE,TRUE,4,5,6,TRUE",
                  "LEMI0,TRUE,1,2,3,4,5,6,7,8,9,FALSE,99.5", "LEPRI0,TRUE,PER,3,FAIL", "LESS0,TRUE,0.1,1000,1000,PASS"});

    // The N4010A: a sequence type and an instance, then reply chunks; a type,
    // an instance and a plan text.
    const auto n4010 = [&](const std::string& name, std::uint8_t type, const std::vector<std::string>& chunks) {
        byte_vector bytes{1};
        for (const auto& chunk : chunks) {
            bytes.push_back(static_cast<std::uint8_t>(chunk.size()));
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
        write_seed(root / "n4010_replies", name, type, bytes);
    };
    n4010("identity", 0, {"+0,\"No error\"\n", "Agilent Technologies,N4010A,MY1,A.05.03.00\n", "100,101\n",
                          "0\n", "1.5\n", "0.25\n", "0\n", "-1.5\n", "2.5\n", "3.5\n"});
    n4010("drift", 4, {"+0,\"No error\"\n", "A,B,C,D.1.2.3\n", "100,x\n", "1\n", "0\n", "1\n", "0\n",
                       "CFDRift,1\n", "DH135\n", "0\n", "-5.5\n", "+0,\"No error\"\n", "512\n", "8\n", "0\n"});
    for (const auto& [type, text] : std::vector<std::pair<std::uint8_t, std::string>>{
             {0, "PARAM_PACK_NUM 100 LIMIT_AVGLOW -20 LIMIT_AVGUP 10"},
             {8, "PARAM_PACK_TYPE_2M EDR_2DH5 PARAM_PACK_TYPE_3M off PARAM_TX_PWR -40.5 LIMIT_LOW 1"},
             {14, "PARAM_HOPPING yes PARAM_LCH_STA on LIMIT_LOW 5 LIMIT_UPP 625"}}) {
        byte_vector bytes{1};
        bytes.insert(bytes.end(), text.begin(), text.end());
        write_seed(root / "n4010_plan", "plan" + std::to_string(type), type, bytes);
    }

    // The station's handler, box and proxy-port exchanges.
    const std::string frames = "#0011223344AA%#START%#NEXT%";
    write_seed(root / "ht3000_frames", "handshake", 1, byte_vector(frames.begin(), frames.end()));
    const std::string box = "Status\rCLOSE READY\rOPEN\r\nOPEN READY\r\n";
    write_seed(root / "sbox_lines", "answers", 10, byte_vector(box.begin(), box.end()));
    write_seed(root / "hci_proxy", "acl_event", 3,
               byte_vector{0x02, 0x01, 0x20, 0x02, 0x00, 0xAA, 0xBB, 0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00,
                           0x01, 0x03, 0x0C, 0x00, 0xFF});

    // The station's item checks: parameter texts of the documented examples;
    // the form byte chooses the script's device key.
    fs::create_directories(root / "item_checks");
    const std::string parameter_texts[] = {
        "",
        "RETRY 2",
        "RETRY",
        "RETRY x ALGORITHM 0",
        "TESTMODE anything",
        "RETRY 1 ALGORITHM 0",
        "PATH a.bin CHECKSUM 1F2E FLASHDATA DATA VFYONLY 0 VERIFY 2",
        "LIMIT 3.3 RETRY 1 ALGORITHM 0 BATLIMIT 150",
        "ALGORITHM 0 MIN 1.1 MAX 1.3 POSLIM 5 NEGLIM 5 PWMOFFSET 0.1 PFMOFFSET -0.1 RETRY 0",
        "MINHV 10 MAX42 20 MINLV 5 MAX30 9 SLOPEMAX 9 SLOPEMIN 1",
        "SCRIPTNUM 3 ENV 2 ENEXT ON",
        "DHXPKT3M OFF DHXPKT2M OFF",
        "A 1 B 2 C",
        "ENABLE_ANALOG false LIMIT_DAAD_THR 1 LIMIT_ANALOG_THR 2.5 LIMIT_RF_THR 3 RETRY 0 ALGORITHM 0",
        "NAME 'my =41 tag' PATH \"x y\"",
        "02538013",
        "2001",
    };
    std::uint8_t form = 0;
    for (const std::string& text : parameter_texts) {
        write_seed(root / "item_checks", "text" + std::to_string(form), form, byte_vector(text.begin(), text.end()));
        ++form;
    }

    // The image builder's extension-data streams, two to a seed: u16 length of the first, then both.
    namespace ext = zv_test::ext;
    auto stream_of = [](const std::vector<byte_vector>& blocks) {
        byte_vector out;
        for (const auto& b : blocks)
            out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    byte_vector tones(66, 0);
    tones[0] = 2;
    tones[3] = 4;
    byte_vector prompts(88, 0);
    prompts[1] = 3;
    const auto full = stream_of({ext::dev_id(0x07E18A28), ext::ui_block({1, 2, 3}), ext::depend({{0xD000, 1, 3}}),
                                 ext::bits({{0x20, 0x0C, 1}}), ext::versioned(0xD000, 2, ext::dsp_payload({1, 2, 3, 4})),
                                 ext::versioned(0x6000, 1, tones), ext::versioned(0x6100, 1, prompts),
                                 ext::versioned(0xD200, 1, {7, 7}), ext::rqlt(1, {{0x14, 0xFFFF, 0x02A8}}, {{0x30, 0x0F, 1}}),
                                 ext::ability({{0xD000, 2}, {0x7000, 1}}), ext::ender()});
    const auto other = stream_of({ext::dev_id(0x07E18A28), ext::ui_block({1, 2, 3}),
                                  ext::versioned(0x8000, 1, ext::payload_8051({9, 9})),
                                  ext::versioned(0xD100, 1, {5}), ext::versioned(0x6200, 1, {6, 6, 6}),
                                  ext::ability({{0x8000, 1}}), ext::ender()});
    const auto kw6304 = stream_of({ext::dev_id(zv_test::kw6301_001_key), ext::versioned(0xD001, 1, ext::kw6304_payload({1}, 1, 2, 3)),
                                   ext::ability({{0xD001, 1}}), ext::ender()});
    auto pair_seed = [&](const std::string& name, const byte_vector& one, const byte_vector& two) {
        byte_vector seed = {static_cast<std::uint8_t>(one.size() >> 8), static_cast<std::uint8_t>(one.size())};
        seed.insert(seed.end(), one.begin(), one.end());
        seed.insert(seed.end(), two.begin(), two.end());
        std::ofstream out(root / "ext_blocks" / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    };
    pair_seed("two_files", full, other);
    pair_seed("one_file", full, {});
    pair_seed("kw6304", kw6304, kw6304);

    // A board calibration block: SAR table ended at once, the six PS bytes 1;
    // form 1 makes its version and checksum right.
    byte_vector block(1024, 0x00);
    for (std::size_t at = 16; at < 256; ++at)
        block[at] = 0xFF;
    for (std::size_t at = 256; at < 262; ++at)
        block[at] = 0x01;
    write_seed(root / "gu_calibration", "block", 1, block);
    write_seed(root / "gu_calibration", "short", 0, byte_vector(16, 0x02));

    // NFC tags: an OOB record with a name, a long record after a text record,
    // the message alone and the payload alone (form bytes 0, 1, 2).
    const byte_vector oob = zv_test::ndef_record(0xC2, zv_test::oob_media_type, zv_test::oob_payload(0x001122334455, "BT-001234"));
    byte_vector two = zv_test::ndef_record(0x81, "T", {0x02, 'e', 'n', 'h', 'i'});
    const byte_vector long_oob = zv_test::ndef_record(0x42, zv_test::oob_media_type, zv_test::oob_payload(0xA1B2C3D4E5F6, "Dev"), true);
    two.insert(two.end(), long_oob.begin(), long_oob.end());
    write_seed(root / "tag_tlv", "tag", 0, zv_test::tlv_area(oob, 64));
    write_seed(root / "tag_tlv", "two_records", 0, zv_test::tlv_area(two));
    write_seed(root / "tag_tlv", "message", 1, oob);
    write_seed(root / "tag_tlv", "payload", 2, zv_test::oob_payload(0x001122334455, "Dev", 0x08));

    // Station texts: an MT885x parameter text (form 0); address searches
    // (form 1: mode, separators, start low and high, prefix length and prefix,
    // key length and key, text); conversions (form 2: separators, base, limit
    // low and high, minimum, text).
    const auto bytes_of = [](const std::string& text) { return byte_vector(text.begin(), text.end()); };
    write_seed(root / "instrument_params", "params", 0, bytes_of("NUMPKTS 200 HOPMODE DEFINED DIRTYTX on BERLIM 0.1"));
    write_seed(root / "instrument_params", "after_key", 1, bytes_of(std::string("\0\0\0\0\0\3MAC", 9) + "SN 1 MAC 123456789ABC"));
    write_seed(root / "instrument_params", "position", 1,
               bytes_of(std::string("\1\1\3\0\4" "12:3\0", 10) + "SN:4:56:78:9A:BC"));
    write_seed(root / "instrument_params", "number", 2, bytes_of(std::string("\1\20\0\0\0", 5) + "12:34:56:78:9A:BC"));

    // Handler bin maps (form: bits 0-1 the handler type, bit 2 the target adds
    // the checksum line): a saved file of two rows with its checksum, the
    // station's three items under each type, the same with line feeds and in
    // UTF-16 LE, and a row with a bin past the largest int.
    write_seed(root / "hbin_file", "saved", 0, bytes_of("0000,4\r10000,1\rCHECKSUM 3773\n"));
    for (std::uint8_t type = 0; type < 4; ++type)
        write_seed(root / "hbin_file", "station" + std::to_string(type), static_cast<std::uint8_t>(4 | type),
                   bytes_of("0000,1\r0040,2\r10000,1"));
    write_seed(root / "hbin_file", "line_feeds", 5, bytes_of("0000,1\r\n0040,2\n10000,1\r\n"));
    write_seed(root / "hbin_file", "utf16", 0,
               bytes_of(std::string("\xFF\xFE" "0\0" "0\0" "0\0" "0\0" ",\0" "4\0" "\r\0", 16)));
    write_seed(root / "hbin_file", "big_bin", 4, bytes_of("0000,2147483648\r0040,2\r10000,1"));
    // MANUFACTURE INFO files: rows with commas in the data, empty names and
    // data, CR LF and LF line ends, a line without a comma.
    std::ofstream(root / "manufacture_info" / "rows", std::ios::binary)
        << "BATCH,A12\r\nLINE,3\nMODEL,AB,12\r\n,X\nX,\nno comma\n\n";
    // The PKX ATS exchange folder (bytes 0-2: what stands at SOT.ini,
    // Barcode.ini, Status.ini; 3-4: the lengths of the first two texts, in
    // fours): a whole DUT on plain files, a pipe at Barcode.ini, a link to
    // /dev/zero at Status.ini, a file past 64 KiB at SOT.ini.
    const std::string barcode = "[Data]\r\nMAC=0011223344AA\r\nOP_ID=op7\r\nSN=SN0042\r\n";  // 48 bytes
    const std::string status = "[Status]\r\nTestResult=PASS\r\n[Lot]\r\nId=L42\r\n";
    const auto exchange = [&](const char* name, std::uint8_t sot, std::uint8_t barcode_kind, std::uint8_t status_kind) {
        std::string bytes{static_cast<char>(barcode_kind), static_cast<char>(status_kind), 1, 12};
        write_seed(root / "exchange_files", name, sot, bytes_of(bytes + "SOT." + barcode + status));
    };
    exchange("plain", 0, 0, 0);
    exchange("barcode_pipe", 0, 2, 0);
    exchange("status_dev_zero", 0, 0, 3);
    exchange("sot_oversized", 5, 0, 1);
    return 0;
}
