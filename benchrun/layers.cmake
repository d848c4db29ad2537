# The station engine's layers from the bottom up: "folder:folders it stands on
# directly", folders relative to benchrun/. Each folder is its own static
# target benchrun_<folder, slashes as underscores> linking only those below
# it (benchrun/CMakeLists.txt), and the layer check refuses an include of a
# folder outside that reach (cmake/check_layers.cmake). A source glob is not
# recursive: a sub-folder is a layer of its own and must be listed here.
# benchrun/ui, the windows, sits on all of them.
set(ZV_STATION_LAYERS
  "base:"                                           # text utilities every floor uses: switches, numbers, addresses, bar-code search
  "instruments:base"                                # interfaces of instruments, boards, shielding boxes, handlers
  "instruments/links:instruments"                   # GPIB, serial classes, station link and GPIO, HCI proxy, UART bridge
  "instruments/wendmark:instruments/links"          # test boards, golden-unit calibration, random key, pairing
  "instruments/agi_4010:instruments/links"          # N4010A and its enumeration texts
  "instruments/can885x:instruments/links"           # MT885x and its script parameters
  "instruments/lpiq:instruments/links"              # IQ tester
  "instruments/pkx:instruments/links"               # PKX shielding box, PKX ATS handler and its exchange folder
  "instruments/ht3000:instruments"                  # HT3000 handler
  "instruments/acr122:instruments"                  # NFC reader and the tag's NDEF record
  "core:instruments/links instruments/can885x"      # store, settings, scripts, tester engine, results, logs, bins
  "sites:core instruments/wendmark"                 # binds boards, DUTs and the RF instrument to sites in the store
  "items:sites instruments/acr122 instruments/agi_4010 instruments/lpiq" # item frame, system group, fixed steps, system items
  "items/calibration:items"                         # radio and supply calibration algorithms
  "items/audio/soundcard:core"                      # the sound card: volume, wave streams, dumps, FFT
  "items/pmu:items/calibration"                     # power-management group and items
  "items/rf:items/calibration"                      # RF, MT8852 and N4010A groups and items
  "items/audio:items items/audio/soundcard"         # audio group and items
  "registry:items/pmu items/rf items/audio"         # binds step keys to steps and groups; makes testers
  "apply:registry instruments/ht3000 instruments/pkx" # configuration sheet, page forms, apply engine
  "views:apply")                                    # main window's view choice, test view models
