# What each folder of ours may include, checked when configuring, so that the layout's rules hold
# rather than being written down: a folder may use the folders it names and what those use in
# turn; the backup engine's rooms follow the same rule inside backup/.

# lanqi_check_includes(WHAT ALLOWED FILES...): fails when one of FILES includes a header of ours
# (a quoted include with a folder) that no entry of the list ALLOWED covers, an entry "folder"
# or "folder/room" covering what lies below it; or a Qt header when ALLOWED lacks the entry Qt.
function(lanqi_check_includes what allowed)
  foreach(file IN LISTS ARGN)
    file(STRINGS ${file} includes REGEX "^#include [\"<]")
    foreach(line IN LISTS includes)
      if(line MATCHES "^#include \"([a-z_]+/[^\"]+)\"")
        set(included ${CMAKE_MATCH_1})
        set(covered FALSE)
        foreach(entry IN LISTS allowed)
          string(FIND "${included}" "${entry}/" at)
          if(at EQUAL 0)
            set(covered TRUE)
            break()
          endif()
        endforeach()
      elseif(line MATCHES "^#include <Q")
        list(FIND allowed Qt at)
        if(at EQUAL -1)
          set(covered FALSE)
        else()
          set(covered TRUE)
        endif()
      else()
        continue()
      endif()
      if(NOT covered)
        message(FATAL_ERROR "${file}: ${what} may not use this: ${line}")
      endif()
    endforeach()
  endforeach()
endfunction()

# lanqi_folder(FOLDER [USES entry...]): FOLDER, a folder at the top of the source tree, may include
# its own headers, those of the entries it names (folders given before it, "folder/room", Qt) and
# what those may in turn.
function(lanqi_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "USES")
  set(allowed ${folder})
  foreach(used IN LISTS ARG_USES)
    get_property(reachable GLOBAL PROPERTY LANQI_REACHABLE_${used})
    if(reachable)
      list(APPEND allowed ${reachable})
    elseif(used STREQUAL Qt OR used MATCHES "/")
      list(APPEND allowed ${used})
    else()
      message(FATAL_ERROR "${folder} uses ${used}, whose rule is not given before it")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY LANQI_REACHABLE_${folder} ${allowed})
  file(GLOB_RECURSE files ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp
       ${PROJECT_SOURCE_DIR}/${folder}/*.in)
  lanqi_check_includes(${folder}/ "${allowed}" ${files})
endfunction()
