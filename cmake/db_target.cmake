# The build's connection target, judged before anything is built: a target
# that names an IPv6 address in a form libecpg cannot reach is refused.
# Included by CMakeLists.txt; run alone, as
#   cmake -DAUCTION_DB_TARGET=TARGET -P cmake/db_target.cmake
# it judges TARGET without configuring a build (the configure test's way).

# Whether TEXT is an IPv6 address written out (groups of up to four hex
# digits, at most one "::", an IPv4 address as the last two groups).
function(is_ipv6_address text result)
  set(${result} FALSE PARENT_SCOPE)
  if(text MATCHES "^(.*:)[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    set(text "${CMAKE_MATCH_1}0:0")
  endif()
  string(FIND "${text}" "::" first)
  string(FIND "${text}" "::" last REVERSE)
  if(NOT text MATCHES "^[0-9A-Fa-f:]+$" OR NOT first EQUAL last OR text MATCHES ":::")
    return()
  endif()
  set(group "[0-9A-Fa-f][0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f]?")
  set(groups "^${group}(:${group})*$")
  string(REPLACE "::" ";" halves "${text}")
  set(count 0)
  foreach(half IN LISTS halves)
    if(NOT half STREQUAL "")
      if(NOT half MATCHES "${groups}")
        return()
      endif()
      string(REGEX REPLACE "[^:]" "" colons "${half}")
      string(LENGTH "${colons}" colons)
      math(EXPR count "${count} + ${colons} + 1")
    endif()
  endforeach()
  if((first GREATER -1 AND count LESS 8) OR (first EQUAL -1 AND count EQUAL 8))
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

# libecpg splits the target's host from its port at the last colon and
# knows no brackets: an IPv6 address reaches the server only when it is the
# target's one host, unbracketed, with its port after it (db@fd00::2:5432,
# tcp:postgresql://fd00::2:5432/db). Every other target that names an IPv6
# address builds a program that never connects: refused here, with what
# works instead.
function(refuse_ipv6_address target)
  set(servers "")
  if(target MATCHES "^(tcp|unix):[^/]*//([^/?]*)")
    set(servers "${CMAKE_MATCH_2}")
  elseif(target MATCHES "@(.*)$")
    set(servers "${CMAKE_MATCH_1}")
  endif()
  string(REPLACE "," ";" servers "${servers}")
  list(LENGTH servers count)
  foreach(server IN LISTS servers)
    if(server MATCHES "\\[|\\]|:.*:")
      set(reachable FALSE)
      if(count EQUAL 1 AND server MATCHES "^(.*):([0-9]+)$")
        set(port "${CMAKE_MATCH_2}")
        is_ipv6_address("${CMAKE_MATCH_1}" reachable)
        if(port LESS 1 OR port GREATER 65535)
          set(reachable FALSE)
        endif()
      endif()
      if(NOT reachable)
        message(FATAL_ERROR "AUCTION_DB_TARGET=${target}: \"${server}\" is an IPv6 address, "
          "which libecpg cannot connect to (it reads a colon as the start of a port). "
          "Name the server by a host name that resolves to the address (DNS, or /etc/hosts "
          "on the operators' machines), as in aukcionas@db.example.org, or keep a host name "
          "in the target and give the address where the program runs: PGHOSTADDR=fd00::1.")
      endif()
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  refuse_ipv6_address("${AUCTION_DB_TARGET}")
endif()
