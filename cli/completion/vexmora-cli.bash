# bash completion for vexmora-cli: its commands, each command's options, the
# formats export and import take, the algorithms of sum and patch --crc, and .shx, .lst or
# image files. Commands and options are read from the program's own help, so they are
# always the installed program's.
_vexmora_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} cli=${COMP_WORDS[0]}
  local command='' word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in -*) ;; *) command=$word; break ;; esac
  done
  COMPREPLY=()
  # After help, as before any command, a command is what comes.
  if [ -z "$command" ] || { [ "$command" = help ] && [[ $cur != -* ]]; }; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "--quiet --help --version" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$("$cli" --help 2>/dev/null |
        sed -n 's/^  \([a-z][a-z]*\) .*/\1/p')" -- "$cur")
    fi
    return
  fi
  case $prev in
    -o | --output)
      if [ "$command" = split ]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      fi
      return
      ;;
    --file | --header)  # patch: the bytes of any file; export writes, import reads a header block
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --check)  # sum: a manifest, any name
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --algorithm | --crc)  # sum, patch: the names their help lists; any catalogue name works
      mapfile -t COMPREPLY < <(compgen -W "CRC-32 CRC-32C CRC-16/CCITT-FALSE CRC-16/XMODEM CRC-16/MODBUS SUM-8 SUM-16 SUM-32 SHA-256" -- "$cur")
      return
      ;;
    --from)
      mapfile -t COMPREPLY < <(compgen -f -X '!*.lst' -- "$cur"; compgen -d -- "$cur")
      return
      ;;
    --like)
      mapfile -t COMPREPLY < <(compgen -f -X '!*.shx' -- "$cur"; compgen -d -- "$cur")
      return
      ;;
    --format)  # import takes no raw binary by name: that one is BIN@ADDR
      local formats="srec ihex bin"
      [ "$command" = import ] && formats="srec ihex"
      mapfile -t COMPREPLY < <(compgen -W "$formats" -- "$cur")
      return
      ;;
    --at | --bytes | --part | --max | --range | --over | --fill | --record-size | --group-at) return ;;  # nothing to offer
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$("$cli" "$command" --help 2>/dev/null |
      sed -n 's/^  \(-[^ ,]*\)\(, \(-[^ ]*\)\)\{0,1\}.*/\1 \3/p') --version" -- "$cur")
    return
  fi
  # import's images come in many formats and names: any file.
  if [ "$command" = import ]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
  local extension=shx
  [ "$command" = assemble ] && extension=lst
  mapfile -t COMPREPLY < <(compgen -f -X "!*.$extension" -- "$cur"; compgen -d -- "$cur")
}
complete -o filenames -F _vexmora_cli vexmora-cli
