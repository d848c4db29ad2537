/*
 * Loads the measurement library through a replaceable loader and fills a table of typed function
 * pointers from it. load opens the file, resolves the names in iqmeasure_entry_names one by one
 * and hands each address with its index to bind_slot; the object takes over the handle and the
 * table only once every name is found. unload closes through the loader that opened the module,
 * even when another has been installed since.
 */
#include "zvbttool/platform/iqmeasure.h"

#include <dlfcn.h>

#include <atomic>

#include "zvbttool/platform/module.h"

namespace zvbttool::platform {

namespace {

class system_loader : public iqmeasure_loader {
public:
    void* open(const std::string& absolute_path, std::string& error) override
    {
        void* module = ::dlopen(absolute_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            // dlerror clears its message when read, so the one result is kept for both the test
            // and the copy.
            const char* text = ::dlerror();
            error = text != nullptr ? text : "dlopen failed";
        }
        return module;
    }
    void* resolve(void* module, const char* name) override { return ::dlsym(module, name); }
    void close(void* module) override { ::dlclose(module); }
};

system_loader system_instance;
std::atomic<iqmeasure_loader*> installed{nullptr};

// Stores an address in the table slot of the entry's index.
template <class F>
void assign(F& slot, void* address)
{
    slot = reinterpret_cast<F>(address);
}

// The case numbers must follow the order of iqmeasure_entry_names: index 6 is "LP_SetVsa" there
// and the LP_SetVsa slot here. The cast in assign hides a mismatch from the compiler.
void bind_slot(iqmeasure_table& t, std::size_t index, void* a)
{
    switch (index) {
    case 0: assign(t.LP_Init, a); break;
    case 1: assign(t.LP_InitTester, a); break;
    case 2: assign(t.LP_ConOpen, a); break;
    case 3: assign(t.LP_ConClose, a); break;
    case 4: assign(t.LP_Term, a); break;
    case 5: assign(t.LP_GetVersion, a); break;
    case 6: assign(t.LP_SetVsa, a); break;
    case 7: assign(t.LP_Agc, a); break;
    case 8: assign(t.LP_VsaDataCapture, a); break;
    case 9: assign(t.LP_AnalyzePower, a); break;
    case 10: assign(t.LP_AnalyzeCW, a); break;
    case 11: assign(t.LP_GetScalarMeasurement, a); break;
    case 12: assign(t.LP_SetVsg, a); break;
    case 13: assign(t.LP_SetVsgModulation, a); break;
    case 14: assign(t.LP_SetFrameCnt, a); break;
    case 15: assign(t.LP_TxDone, a); break;
    case 16: assign(t.LP_GetErrorString, a); break;
    default: break;
    }
}

}  // namespace

iqmeasure_loader& iqmeasure_loader_in_use()
{
    iqmeasure_loader* loader = installed.load();
    return loader != nullptr ? *loader : system_instance;
}

iqmeasure_loader* set_iqmeasure_loader(iqmeasure_loader* loader) noexcept
{
    return installed.exchange(loader);
}

std::string iq_dll_folder()
{
    const std::string program = executable_path();
    const auto slash = program.rfind('/');
    if (program.empty() || slash == std::string::npos) {
        return {};
    }
    // "/opt/tool/app" gives "/opt/tool/IQ_DLL"; a program directly under the root gives "/IQ_DLL".
    return program.substr(0, slash) + "/IQ_DLL";
}

iqmeasure_module::load_result iqmeasure_module::load(const std::string& folder, std::string& detail)
{
    if (module != nullptr) {
        return load_result::loaded;
    }
    // The empty test comes first because front() needs a character; it also catches the empty
    // result of iq_dll_folder.
    if (folder.empty() || folder.front() != '/') {
        detail = "not an absolute folder: " + folder;
        return load_result::no_library;
    }
    iqmeasure_loader& using_loader = iqmeasure_loader_in_use();
    void* opened = using_loader.open(folder + "/" + iqmeasure_library_name, detail);
    if (opened == nullptr) {
        return load_result::no_library;
    }
    iqmeasure_table bound;
    for (std::size_t i = 0; i < iqmeasure_entry_names.size(); ++i) {
        void* address = using_loader.resolve(opened, iqmeasure_entry_names[i]);
        if (address == nullptr) {
            // No half-bound library stays behind: a later load starts again.
            using_loader.close(opened);
            table = iqmeasure_table{};
            detail = iqmeasure_entry_names[i];
            return load_result::missing_entry;
        }
        bind_slot(bound, i, address);
    }
    module = opened;
    loader = &using_loader;
    table = bound;
    return load_result::loaded;
}

void iqmeasure_module::unload()
{
    if (module != nullptr) {
        loader->close(module);
    }
    module = nullptr;
    loader = nullptr;
    // The old addresses point into a closed library, so they go back to null.
    table = iqmeasure_table{};
}

}  // namespace zvbttool::platform
