#pragma once
// The class family of every RF instrument and power/RF test board the station
// drives: a model id, a last error (code and text) and an open/close contract
// on one interface record. CRfIn adds the two continuous-wave measurements the
// RF and power items use without knowing which instrument is attached.

#include <map>
#include <string>

#include "zvbttool/base/refcount.h"

namespace zvbttool::zvbtdev {

// The interface record handed to instrument_base_type::open, built on the
// caller's stack. A driver refuses a kind it does not serve.
struct instrument_cfg_type {
    enum : int {
        kind_com_board = 1,   // test board on a COM port
        kind_usb_board = 2,   // test board on the maker's USB driver
        kind_gpib = 3,        // GPIB instrument
        kind_lan = 4,         // instrument on the LAN
    };

    int kind = 0;
    std::wstring port;        // COM port name (kind 1)
    int baud = 0;             // baud rate (kind 1)
    int gpib_board = 0;       // GPIB board index (kind 3)
    int gpib_primary = 0;     // GPIB primary address 0..255 (kind 3)
    int gpib_secondary = 0;   // GPIB secondary address 0..255 (kind 3)
    std::string address;      // the instrument's IP address (kind 4)
};

// The parsed identification of an MT885x unit; the default record has both
// numbers 0 and four empty texts.
struct instrument_identity {
    unsigned version = 0;     // packed firmware version: ((a << 8 | b) << 16) | c
    int model_code = 0;       // 10 MT8852A, 11 MT8852B, 1 MT8850A, 0 otherwise
    std::string maker;
    std::string model;
    std::string serial;
    std::string firmware;
};

// The display name of a model id ("Unknow Device" for an id without a row).
std::string instrument_model_name(int model_id);

class instrument_base_type : public refcount {
public:
    ~instrument_base_type() override = default;

    virtual std::string model_name() const { return instrument_model_name(model_id); }
    virtual bool open(const instrument_cfg_type& cfg) = 0;
    virtual bool close() = 0;
    virtual bool is_open() const = 0;
    virtual int type_id() const { return model_id; }
    virtual int last_error() const { return error_code; }
    virtual std::string last_error_text() const { return error_text; }

protected:
    explicit instrument_base_type(int model) noexcept : model_id(model) {}

    // Keeps the reason of a failure (code -1) until the next failure; a
    // success leaves it as it was.
    void set_last_error(const std::string& text) { set_last_error(-1, text); }
    void set_last_error(int code, const std::string& text)
    {
        error_code = code;
        error_text = text;
    }

private:
    const int model_id;
    int error_code = 0;
    std::string error_text;
};

// Parameter ids of the CW measurements.
enum rf_param_id : int {
    _RfIn_Freq = 1,     // carrier frequency in MHz (2402..2480), truncated to an int
    _RfIn_Cw_Gate = 2,  // measurement gate width in ms (1..10); only the MT885x reads it
};

using rf_param_map = std::map<int, float>;

// The RF instrument interface.
class CRfIn : public instrument_base_type {
public:
    // CW carrier frequency offset in Hz.
    virtual bool GetFrequency(const rf_param_map& params, float& offset) = 0;
    // CW power in dBm.
    virtual bool GetPower(const rf_param_map& params, float& power) = 0;

protected:
    explicit CRfIn(int model) noexcept : instrument_base_type(model) {}
};

}  // namespace zvbttool::zvbtdev
