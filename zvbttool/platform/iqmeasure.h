#pragma once
// The LitePoint IQmeasure seam: the measurement library that drives an IQ
// tester (IQ2010, IQview, IQflex, IQxel) over Ethernet, loaded from the
// IQ_DLL folder beside the program and bound by name.
//
// The system loader is dlopen by absolute path (RTLD_NOW | RTLD_LOCAL),
// dlsym and dlclose; the process's working directory never changes. Tests
// register another loader (the simulated tester of sim/iqtester) with
// set_iqmeasure_loader.

#include <array>
#include <string>

namespace zvbttool::platform {

// The library's file name inside the IQ_DLL folder.
inline constexpr const char* iqmeasure_library_name = "libIQmeasure.so";

// A missing scalar measurement.
inline constexpr double iqmeasure_missing_value = -99999.99;

// The entry points, in binding order. Every call but LP_GetVersion,
// LP_GetScalarMeasurement and LP_GetErrorString returns 0 or an error code;
// LP_GetVersion returns non-zero when it filled the buffer.
struct iqmeasure_table {
    int (*LP_Init)(int tester_type, int flag) = nullptr;
    int (*LP_InitTester)(const char* ip_address, int flag) = nullptr;
    int (*LP_ConOpen)() = nullptr;
    int (*LP_ConClose)() = nullptr;
    int (*LP_Term)() = nullptr;
    int (*LP_GetVersion)(char* buffer, int size) = nullptr;
    int (*LP_SetVsa)(double frequency_hz, double level_dbm, int port, double attenuation_db, double trigger_level_db,
                     double trigger_pre_time_s, double frequency_shift_hz) = nullptr;
    int (*LP_Agc)(double* level_dbm, int allow_adjust) = nullptr;
    int (*LP_VsaDataCapture)(double capture_s, int trigger_type, double sampling_rate_hz, int ht40_mode,
                             int capture_mode) = nullptr;
    int (*LP_AnalyzePower)(double parameter1, double parameter2) = nullptr;
    int (*LP_AnalyzeCW)() = nullptr;
    double (*LP_GetScalarMeasurement)(const char* name, int index) = nullptr;
    int (*LP_SetVsg)(double frequency_hz, double level_dbm, int port, int gap_power_off,
                     double frequency_shift_hz) = nullptr;
    int (*LP_SetVsgModulation)(const char* file_name, int load_internal) = nullptr;
    int (*LP_SetFrameCnt)(int frame_count) = nullptr;
    int (*LP_TxDone)() = nullptr;
    const char* (*LP_GetErrorString)(int code) = nullptr;
};

inline constexpr std::size_t iqmeasure_entry_count = 17;

// The names of the entry points, in binding order.
inline constexpr std::array<const char*, iqmeasure_entry_count> iqmeasure_entry_names{{
    "LP_Init", "LP_InitTester", "LP_ConOpen", "LP_ConClose", "LP_Term", "LP_GetVersion", "LP_SetVsa", "LP_Agc",
    "LP_VsaDataCapture", "LP_AnalyzePower", "LP_AnalyzeCW", "LP_GetScalarMeasurement", "LP_SetVsg",
    "LP_SetVsgModulation", "LP_SetFrameCnt", "LP_TxDone", "LP_GetErrorString",
}};

// Opens a library file and resolves its names.
class iqmeasure_loader {
public:
    virtual ~iqmeasure_loader() = default;
    // The module of the file at the absolute path, or nullptr (error holds why).
    virtual void* open(const std::string& absolute_path, std::string& error) = 0;
    // The address of a name, or nullptr when the module has none.
    virtual void* resolve(void* module, const char* name) = 0;
    virtual void close(void* module) = 0;
};

// The installed loader (the system one unless a test installed another).
iqmeasure_loader& iqmeasure_loader_in_use();

// Installs another loader (nullptr restores the system one); returns the
// previous one (nullptr for the system one). It must outlive its use.
iqmeasure_loader* set_iqmeasure_loader(iqmeasure_loader* loader) noexcept;

// The IQ_DLL folder beside the running program; empty when the program's
// path cannot be read.
std::string iq_dll_folder();

// One loaded IQmeasure with every entry point bound. Not thread-safe: the
// station's RF-instrument lock serialises its user.
class iqmeasure_module {
public:
    iqmeasure_module() = default;
    ~iqmeasure_module() { unload(); }
    iqmeasure_module(const iqmeasure_module&) = delete;
    iqmeasure_module& operator=(const iqmeasure_module&) = delete;

    enum class load_result { loaded, no_library, missing_entry };

    // Loads folder/libIQmeasure.so (the folder must be absolute) and binds
    // the entries in order. The first missing entry unloads the library and
    // clears the table; detail then names the entry (no_library: the
    // loader's error). Already loaded: loaded at once.
    load_result load(const std::string& folder, std::string& detail);
    void unload();
    bool loaded() const noexcept { return module != nullptr; }
    const iqmeasure_table& entries() const noexcept { return table; }

private:
    void* module = nullptr;
    iqmeasure_loader* loader = nullptr;   // the one that opened the module
    iqmeasure_table table;
};

}  // namespace zvbttool::platform
