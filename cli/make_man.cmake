# Writes the man page of vexmora-cli from the program's own help, so the two
# never disagree, and the window's page with the commands' rows written in:
#   cmake -DCLI=path/to/vexmora-cli -DOUT=vexmora-cli.1
#         [-DWINDOW_IN=data/vexmora.1 -DWINDOW_OUT=vexmora.1] -P make_man.cmake

# roff: backslashes and hyphens escaped, no line may start with a control character.
function(roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(help_of out)
  execute_process(COMMAND ${CLI} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${CLI} ${ARGN} failed")
  endif()
  roff(text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${CLI} --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CLI} --help OUTPUT_VARIABLE usage)
string(REGEX MATCHALL "\n  [a-z]+ " found "${usage}")

# The overview's last section, "exit status:", one row per command: a section of its own in
# the page, a list in the window's.
string(FIND "${usage}" "\nexit status:\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${CLI} --help has no exit status section")
endif()
string(SUBSTRING "${usage}" ${at} -1 statuses)
string(SUBSTRING "${usage}" 0 ${at} overview)
# The statuses are parted by semicolons, which a CMake list would take for its own.
string(REPLACE ";" "<semicolon>" rows "${statuses}")
string(REGEX MATCHALL "\n    [a-z]+ +[^\n]+" rows "${rows}")
set(status_list "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\n    ([a-z]+) +(.*)$" "\\1" name "${row}")
  string(REGEX REPLACE "^\n    ([a-z]+) +(.*)$" "\\2" meaning "${row}")
  roff(meaning "${meaning}")
  string(APPEND status_list ".TP\n.B ${name}\n${meaning}\n")
endforeach()
string(REPLACE "<semicolon>" ";" status_list "${status_list}")
roff(overview "${overview}")

set(page ".TH VEXMORA\\-CLI 1 \"\" \"${version}\" \"User Commands\"
.SH NAME
vexmora\\-cli \\- split SHX flash files into parts and assemble them back
.SH SYNOPSIS
.B vexmora\\-cli
[\\fB\\-\\-quiet\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR] \\fIFILE\\fR
.SH DESCRIPTION
A flash file of the SHX kind is an 8,172\\-byte header block followed by Motorola
S\\-record text. \\fBvexmora\\-cli\\fR splits such a file into a header part, one raw
part per record group and a list with each part's load address, assembles such a
list back into a flash file, and reads flash files without writing anything.
.PP
.nf
${overview}.fi
.SH COMMANDS
")
foreach(line IN LISTS found)
  string(STRIP "${line}" command)
  if(command STREQUAL "help")
    continue()  # the overview above
  endif()
  help_of(text ${command} --help)
  string(APPEND page ".SS ${command}\n.nf\n${text}.fi\n")
endforeach()
string(APPEND page ".SH EXIT STATUS
What each status means, by command:
${status_list}.SH SEE ALSO
.BR vexmora (1),
the window for the same split and assemble; the README installed with the program
(\\fIshare/doc/vexmora/README.md\\fR under its prefix, \\fI/usr/share/doc/vexmora/README.md\\fR
from the Debian package), which shows the list file's format and walks through the demo
(\\fIshare/doc/vexmora/examples/demo.shx\\fR).
")
file(WRITE "${OUT}" "${page}")

if(DEFINED WINDOW_OUT)
  # The rows where the window's page has the line that stands for them.
  set(marker ".\\\" The commands of vexmora-cli, each with its exit statuses, are written in here.\n")
  file(READ "${WINDOW_IN}" window)
  string(FIND "${window}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${WINDOW_IN} has no line for the commands: ${marker}")
  endif()
  string(REPLACE "${marker}" "${status_list}" window "${window}")
  file(WRITE "${WINDOW_OUT}" "${window}")
endif()
