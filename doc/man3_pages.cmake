# cmake -DDOXYGEN_MAN3=dir -DMAN3=dir -DGZIP=gzip -P man3_pages.cmake
# Turns Doxygen's section-3 pages in DOXYGEN_MAN3 into the installed form in MAN3: each page
# mended (below) and compressed (gzip -n: the same bytes every build), and each of Doxygen's one-line ".so" pages
# that points to a header's page made a symbolic link to it, as Debian would have them, so that
# `man rsa_transform` finds crypto/rsa/rsa.h's page. The ".so" pages of class and record members
# (generate, state, length, ...) are dropped: their class's page holds them, and their bare
# names would only crowd `man -a`. Each header's page also answers to the family's name
# (rsa.3tzcrypto for rsa.h.3tzcrypto) unless a page of that name exists.
set(extension 3tzcrypto)
file(REMOVE_RECURSE ${MAN3})
file(MAKE_DIRECTORY ${MAN3})
file(GLOB pages RELATIVE ${DOXYGEN_MAN3} ${DOXYGEN_MAN3}/*.${extension})
set(link_names)
set(link_targets)
set(headers)
foreach(page IN LISTS pages)
  file(STRINGS ${DOXYGEN_MAN3}/${page} first LIMIT_COUNT 1)
  if(first MATCHES "^\\.so man3/(.+)$")
    set(target ${CMAKE_MATCH_1})
    if(target MATCHES "\\.h\\.${extension}$")
      list(APPEND link_names ${page})
      list(APPEND link_targets ${target})
    endif()
  else()
    # Two slips of Doxygen's troff: a paragraph after a code block starts with a space, which
    # troff keeps, and a line may start with the quote it writes for '"', which troff takes for
    # a request.
    file(READ ${DOXYGEN_MAN3}/${page} text)
    string(REGEX REPLACE "\n\\.PP\n +" "\n.PP\n" text "${text}")
    string(REGEX REPLACE "\n'" "\n\\\\&'" text "${text}")
    file(WRITE ${MAN3}/${page} "${text}")
    execute_process(COMMAND ${GZIP} -9nf ${MAN3}/${page} COMMAND_ERROR_IS_FATAL ANY)
    if(page MATCHES "^(.+)\\.h\\.${extension}$")
      list(APPEND headers ${page})
    endif()
  endif()
endforeach()
foreach(header IN LISTS headers)
  string(REGEX REPLACE "\\.h\\.${extension}$" ".${extension}" family ${header})
  if(NOT EXISTS ${MAN3}/${family}.gz)
    list(APPEND link_names ${family})
    list(APPEND link_targets ${header})
  endif()
endforeach()
foreach(name target IN ZIP_LISTS link_names link_targets)
  file(CREATE_LINK ${target}.gz ${MAN3}/${name}.gz SYMBOLIC)
endforeach()
