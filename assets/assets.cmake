# Embeds the launcher's fonts, images and icons into the program.
#
# The fonts are not kept in the repository: Inter comes from Debian's fonts-inter, Montserrat
# Alternates from the npm package that scripts/install-deps.sh puts into .cache/npm (git-ignored).
# The images and icons are ours and live beside this file. At configure time
# an assembler file is written into the build folder that holds every asset (.incbin) and the
# table of (name, bytes, size) rows; LAUNCHER_ASSET_SOURCES names it for launcher_app.
# A file that cannot be found stops the configuration: a program built without it would only say
# "asset missing" when it runs.

set(LAUNCHER_FONT_INTER_REGULAR /usr/share/fonts/opentype/inter/Inter-Regular.otf
    CACHE FILEPATH "Inter, regular weight")
set(LAUNCHER_FONT_INTER_MEDIUM /usr/share/fonts/opentype/inter/Inter-Medium.otf
    CACHE FILEPATH "Inter, medium weight")
set(LAUNCHER_FONT_TITLE_DIR
    ${CMAKE_SOURCE_DIR}/.cache/npm/node_modules/@expo-google-fonts/montserrat-alternates
    CACHE PATH "Montserrat Alternates, as the npm package lays it out")

# name in the table | file
set(_asset_list
  "Inter-Regular.otf|${LAUNCHER_FONT_INTER_REGULAR}"
  "Inter-Medium.otf|${LAUNCHER_FONT_INTER_MEDIUM}"
  "MontserratAlternates-Bold.ttf|${LAUNCHER_FONT_TITLE_DIR}/700Bold/MontserratAlternates_700Bold.ttf"
  "MontserratAlternates-SemiBold.ttf|${LAUNCHER_FONT_TITLE_DIR}/600SemiBold/MontserratAlternates_600SemiBold.ttf"
  "l_emblem.png|${CMAKE_CURRENT_LIST_DIR}/l_emblem.png"
  "l_pattern.png|${CMAKE_CURRENT_LIST_DIR}/l_pattern.png"
  "l_ic_check.svg|${CMAKE_CURRENT_LIST_DIR}/l_ic_check.svg"
  "l_ic_error.svg|${CMAKE_CURRENT_LIST_DIR}/l_ic_error.svg"
  "l_ic_folder.svg|${CMAKE_CURRENT_LIST_DIR}/l_ic_folder.svg"
  "l_ic_warn.svg|${CMAKE_CURRENT_LIST_DIR}/l_ic_warn.svg"
  "l_ic_chevron.svg|${CMAKE_CURRENT_LIST_DIR}/l_ic_chevron.svg")

# The application icon the window carries; all ten sizes go into the release archive's
# desktop icon set (scripts/package.sh).
list(APPEND _asset_list "app_icon_128.png|${CMAKE_CURRENT_LIST_DIR}/app_icon_128.png")

set(_asm "\t.section .rodata\n")
set(_names "")
set(_rows "")
set(_deps "")
set(_index 0)
set(_missing "")
foreach(_entry IN LISTS _asset_list)
  string(REPLACE "|" ";" _pair "${_entry}")
  list(GET _pair 0 _name)
  list(GET _pair 1 _file)
  if(NOT EXISTS "${_file}")
    string(APPEND _missing "\n  ${_name}: ${_file}")
    continue()
  endif()
  set(_sym "launcher_asset_${_index}")
  string(APPEND _asm "\t.balign 16\n${_sym}:\n\t.incbin \"${_file}\"\n${_sym}_end:\n")
  string(APPEND _names "${_sym}_name:\n\t.asciz \"${_name}\"\n")
  string(APPEND _rows "\t.quad ${_sym}_name, ${_sym}, ${_sym}_end - ${_sym}\n")
  list(APPEND _deps "${_file}")
  math(EXPR _index "${_index} + 1")
endforeach()
if(_missing)
  message(FATAL_ERROR "The launcher's fonts or images are missing:${_missing}\n"
          "Run scripts/install-deps.sh first: it installs the fonts (Inter from fonts-inter, the title "
          "font into .cache/npm). Or name other files with -DLAUNCHER_FONT_INTER_REGULAR, "
          "-DLAUNCHER_FONT_INTER_MEDIUM and -DLAUNCHER_FONT_TITLE_DIR.")
endif()
# The table (AssetRow in app/assets.h: name, bytes, size) ends with a row of zeros.
string(APPEND _asm "${_names}\t.section .data.rel.ro\n\t.balign 8\n\t.globl asset_rows\n"
                   "asset_rows:\n${_rows}\t.quad 0, 0, 0\n")
# ELF only: the program's stack need not be executable. COFF has no such section.
if(NOT WIN32)
  string(APPEND _asm "\t.section .note.GNU-stack,\"\",@progbits\n")
endif()

set(_gen ${CMAKE_BINARY_DIR}/generated_assets)
file(MAKE_DIRECTORY ${_gen})
file(CONFIGURE OUTPUT ${_gen}/embedded_assets.S CONTENT "${_asm}")
set_source_files_properties(${_gen}/embedded_assets.S PROPERTIES OBJECT_DEPENDS "${_deps}")
set(LAUNCHER_ASSET_SOURCES ${_gen}/embedded_assets.S)
