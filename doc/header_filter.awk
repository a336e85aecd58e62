# Doxygen's input filter for the public headers, which keep plain "//" comments: it hands
# Doxygen each header with those comments marked as documentation, line for line, so that its
# warnings name the header's own lines.
#   - The opening comment block documents the file.
#   - Every other comment line documents the declaration below it.
#   - A comment after code on its line, and the comment lines below it that start in the same
#     column, document the member or constant of that line.
#   - "// ---- Title ----" opens a named group of declarations, which the next one or the end
#     of the file closes; the comment lines right below it describe the group.
# Comments that should not reach the pages are written "/* ... */" in the headers.

BEGIN { trailing = -1; in_group = 0; in_note = 0 }

function comment_text(line) {
  sub(/^[ \t]*\/\/ ?/, "", line)
  return line
}

{
  line = $0
  if (match(line, /^[ \t]*\/\//)) {
    indent = RLENGTH - 2
    if (line ~ /^[ \t]*\/\/ ----+ .* ----+[ \t]*$/) {
      title = comment_text(line)
      gsub(/^-+ | -+[ \t]*$/, "", title)
      print (in_group ? "/*@}*/ " : "") "/** \\name " title
      in_group = 1
      in_note = 1
      trailing = -1
    } else if (in_note) {
      print " * " comment_text(line)
    } else if (trailing >= 0 && indent == trailing) {
      print substr(line, 1, indent) "///< " comment_text(line)
    } else {
      trailing = -1
      text = comment_text(line)
      if (NR == 1) text = text " \\file"
      print substr(line, 1, indent) "/// " text
    }
    next
  }
  trailing = -1
  if (in_note) {
    line = "*/ /*@{*/ " line
    in_note = 0
  }
  if (line ~ /^#endif/ && in_group) {
    print line " /*@}*/"
    next
  }
  if (match(line, /[;,{][ \t]+\/\/ /)) {
    code = substr(line, 1, RSTART)
    gap = substr(line, RSTART + 1, RLENGTH - 4)
    trailing = length(code) + length(gap)
    print code gap "///< " substr(line, RSTART + RLENGTH)
    next
  }
  print line
}
