# What `cmake --install` does besides copying the built files: it writes the
# files that name the install's own paths (the menu entry's program), which
# are known only then. Included by the first
# install rule (CMakeLists.txt), so CMAKE_INSTALL_PREFIX is the install's own
# (`--prefix` overrides the configured one) and DESTDIR, when set, a staging
# folder in front of it that no written path names.
#
# Set by the including rule: TOVMAIL_BINARY_DIR (the build folder) and
# TOVMAIL_INSTALL_BINDIR.

# An install script sets no policies; the functions below keep these.
cmake_policy(VERSION 3.25)

# The final place of a destination folder (relative to the prefix or
# absolute) as the installed program sees it: absolute, without DESTDIR.
function(tovmail_final_folder out folder)
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  get_filename_component(folder "${folder}" ABSOLUTE)
  # What the install writes is lines, and CMake's lists part at a semicolon.
  if(folder MATCHES "[;\n\r]")
    message(FATAL_ERROR "TOVmail can't be installed into a folder whose path holds a semicolon or a line break: ${folder}")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# Installs text as the file name in folder, as install(FILES) or, with
# PROGRAM, install(PROGRAMS) would: under DESTDIR, named in the install's
# manifest, reported. The text is first written in the build folder, in a
# folder of this destination's own (installs of one build into two prefixes
# at once don't share it), removed again once installed.
function(tovmail_install_text folder name text)
  cmake_parse_arguments(PARSE_ARGV 3 arg "PROGRAM" "" "")
  tovmail_final_folder(final "${folder}")
  string(MD5 key "$ENV{DESTDIR}${final}")
  set(written_folder "${TOVMAIL_BINARY_DIR}/install-texts/${key}")
  file(WRITE "${written_folder}/${name}" "${text}")
  if(arg_PROGRAM)
    file(INSTALL DESTINATION "${final}" TYPE PROGRAM FILES "${written_folder}/${name}")
  else()
    file(INSTALL DESTINATION "${final}" TYPE FILE FILES "${written_folder}/${name}")
  endif()
  file(REMOVE_RECURSE "${written_folder}")
  # file(INSTALL) notes the file in the calling scope only.
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# One argument of a desktop entry's Exec line: quoted, with the characters
# that the quoting reserves escaped, then escaped once more as a desktop-file
# string (a backslash and a tab), and % doubled so that no field code is read
# into it.
function(tovmail_desktop_exec_argument out argument)
  string(REPLACE "\\" "\\\\" quoted "${argument}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "\"${quoted}\"")
  string(REPLACE "\t" "\\t" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

# The desktop's menu entry from its template, naming the installed program by
# its full path: a menu starts it whether or not its folder is on PATH (a
# fresh ~/.local/bin is on it only from the next login, if at all).
function(tovmail_install_desktop_entry template folder)
  tovmail_final_folder(bin "${TOVMAIL_INSTALL_BINDIR}")
  tovmail_desktop_exec_argument(TOVMAIL_PROGRAM_EXEC "${bin}/tovmail")
  file(READ "${template}" text)
  string(CONFIGURE "${text}" text @ONLY)
  tovmail_install_text("${folder}" tovmail.desktop "${text}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
