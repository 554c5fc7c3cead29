# What `cmake --install` does besides copying the built files: it writes the
# files that name the install's own paths (the menu entry's program, the
# uninstall script's lists), which are known only then. Included by the first
# install rule (CMakeLists.txt), so CMAKE_INSTALL_PREFIX is the install's own
# (`--prefix` overrides the configured one) and DESTDIR, when set, a staging
# folder in front of it that no written path names.
#
# Set by the including rule: TOVMAIL_BINARY_DIR (the build folder),
# TOVMAIL_INSTALL_BINDIR, TOVMAIL_INSTALL_FOLDERS (every destination folder of
# the install) and TOVMAIL_OWN_FOLDERS (those only TOVmail uses).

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

# The folders this install is about to make, before it copies anything: each
# folder on the way to a destination that isn't there yet. A staged install
# (DESTDIR) can't tell which of the final system's folders exist: it names
# only TOVmail's own.
function(tovmail_note_made_folders)
  set(made)
  if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
    foreach(folder IN LISTS TOVMAIL_OWN_FOLDERS)
      tovmail_final_folder(folder "${folder}")
      list(APPEND made "${folder}")
    endforeach()
  else()
    foreach(folder IN LISTS TOVMAIL_INSTALL_FOLDERS)
      tovmail_final_folder(folder "${folder}")
      while(NOT IS_DIRECTORY "${folder}")
        list(APPEND made "${folder}")
        get_filename_component(parent "${folder}" DIRECTORY)
        if(parent STREQUAL folder)
          break()
        endif()
        set(folder "${parent}")
      endwhile()
    endforeach()
  endif()
  set(TOVMAIL_MADE_FOLDERS "${made}" PARENT_SCOPE)
endfunction()

# A path as a single-quoted shell word.
function(tovmail_shell_word out path)
  string(REPLACE "'" "'\\''" quoted "${path}")
  set(${out} "'${quoted}'" PARENT_SCOPE)
endfunction()

# The entries "<step> '<path>'" of an uninstall script already in place: an
# earlier install into this prefix, whose files and folders are as much the
# new script's to remove (a file a later version no longer installs, a folder
# the first install made).
function(tovmail_earlier_entries out script step)
  set(paths)
  if(EXISTS "${script}")
    file(STRINGS "${script}" lines REGEX "^${step} '")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^${step} '(.*)'$" "\\1" path "${line}")
      string(REPLACE "'\\''" "'" path "${path}")
      list(APPEND paths "${path}")
    endforeach()
  endif()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

# Every installed file must lie in a folder tovmail_note_made_folders looked
# at, or the uninstall would leave that folder behind.
function(tovmail_check_folders files)
  set(folders)
  foreach(folder IN LISTS TOVMAIL_INSTALL_FOLDERS)
    tovmail_final_folder(folder "${folder}")
    list(APPEND folders "${folder}")
  endforeach()
  foreach(file IN LISTS files)
    get_filename_component(folder "${file}" DIRECTORY)
    if(NOT folder IN_LIST folders)
      message(FATAL_ERROR "${file} is installed into a folder that TOVMAIL_INSTALL_FOLDERS (CMakeLists.txt) doesn't name")
    endif()
  endforeach()
endfunction()

# The last install step: bin/tovmail-uninstall, which removes the files of
# every install into this prefix and the folders those installs made, each
# when nothing else is in it. (install_manifest.txt is the build folder's, and
# the next install, into whatever prefix, overwrites it.)
function(tovmail_install_uninstaller)
  tovmail_final_folder(bin "${TOVMAIL_INSTALL_BINDIR}")
  set(script "${bin}/tovmail-uninstall")
  tovmail_check_folders("${CMAKE_INSTALL_MANIFEST_FILES}")
  tovmail_earlier_entries(earlier_files "$ENV{DESTDIR}${script}" remove_file)
  tovmail_earlier_entries(earlier_folders "$ENV{DESTDIR}${script}" remove_folder)
  set(files ${earlier_files} ${CMAKE_INSTALL_MANIFEST_FILES} "${script}")
  list(REMOVE_DUPLICATES files)
  set(folders ${earlier_folders} ${TOVMAIL_MADE_FOLDERS})
  list(REMOVE_DUPLICATES folders)
  # A folder sorts after its parent: descending, each is removed before it.
  list(SORT folders ORDER DESCENDING)

  tovmail_final_folder(prefix .)
  set(text "#!/bin/sh\n# Removes TOVmail from ${prefix}:")
  string(APPEND text [=[ the files every install put there
# and the folders those installs made, each when nothing else is in it. The
# program folders (~/.local/share/tovmail...) with their mail and settings stay.
status=0
remove_file() { rm -f -- "$1" || status=1; }
remove_folder() {
  if [ -d "$1" ] && [ -z "$(ls -A -- "$1")" ]; then rmdir -- "$1" || status=1; fi
}
]=])
  foreach(file IN LISTS files)
    tovmail_shell_word(word "${file}")
    string(APPEND text "remove_file ${word}\n")
  endforeach()
  foreach(folder IN LISTS folders)
    tovmail_shell_word(word "${folder}")
    string(APPEND text "remove_folder ${word}\n")
  endforeach()
  string(APPEND text "exit $status\n")
  tovmail_install_text("${bin}" tovmail-uninstall "${text}" PROGRAM)
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
