# bash completion for halfcell and halfcell-report: the commands, the options, survey files by
# their extension in any letter case (the programs match names that way), directories, and
# the serial devices for a port. Installed under each command's name, so that bash-completion
# loads it on the first Tab; sourcing it by hand works too, without bash-completion.

# Files of the current directory (or of the directory typed) whose extension is one of the
# arguments after the word, in any case, and directories to go on into.
_halfcell_files() {
  local cur=$1 name extension
  shift
  local IFS=$'\n'
  compopt -o filenames 2>/dev/null
  for name in $(compgen -f -- "$cur"); do
    if [[ -d $name ]]; then
      COMPREPLY+=("$name")
      continue
    fi
    for extension in "$@"; do
      if [[ ${name,,} == *."$extension" ]]; then
        COMPREPLY+=("$name")
        break
      fi
    done
  done
}

# The serial devices that `halfcell ports` lists: the links of /dev/serial/by-id, USB and ACM
# devices, and the /dev/ttyS nodes that have a UART behind them (type not 0). A name that is
# none of them, such as a bench logger's /dev/pts/7, is completed as a path.
_halfcell_devices() {
  local cur=$1 device type
  local -a devices=()
  for device in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
    [[ -e $device ]] || continue
    if [[ $device == /dev/ttyS* ]]; then
      type=0
      read -r type 2>/dev/null <"/sys/class/tty/${device#/dev/}/type"
      [[ $type != 0 ]] || continue
    fi
    [[ $device == "$cur"* ]] && devices+=("$device")
  done
  if ((${#devices[@]} > 0)); then
    COMPREPLY+=("${devices[@]}")
  elif [[ $cur == /* ]]; then
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY+=($(compgen -f -- "$cur"))
  fi
}

_halfcell_words() {
  local IFS=$' \t\n'
  COMPREPLY+=($(compgen -W "$1" -- "$2"))
}

_halfcell() {
  local cur=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  # The command word is the first one after the port options.
  local at=1 command=
  while ((at < COMP_CWORD)); do
    case ${COMP_WORDS[at]} in
      --com1 | --com2) ((at += 2)) ;;
      *)
        command=${COMP_WORDS[at]}
        break
        ;;
    esac
  done

  if [[ -z $command ]]; then
    case $previous in
      --com1 | --com2) _halfcell_devices "$cur" ;;
      *) _halfcell_words "convert receive ports split --com1 --com2 -h --help --version" "$cur" ;;
    esac
    return 0
  fi
  case $command in
    convert)
      case $previous in
        -o)
          compopt -o filenames 2>/dev/null
          local IFS=$'\n'
          COMPREPLY=($(compgen -d -- "$cur"))
          ;;
        -j) ;;
        *)
          if [[ $cur == -* ]]; then
            _halfcell_words "-o -j -q --json --no-backup" "$cur"
          else
            _halfcell_files "$cur" raw
          fi
          ;;
      esac
      ;;
    receive)
      case $previous in
        --port)
          _halfcell_words "COM1 COM2" "$cur"
          _halfcell_devices "$cur"
          ;;
        --dir)
          compopt -o filenames 2>/dev/null
          local IFS=$'\n'
          COMPREPLY=($(compgen -d -- "$cur"))
          ;;
        --timeout) ;;
        *) _halfcell_words "--port --dir --timeout --keep-going" "$cur" ;;
      esac
      ;;
    split)
      # One capture, and only one.
      ((COMP_CWORD == at + 1)) && _halfcell_files "$cur" tmp
      ;;
  esac
  return 0
}
complete -F _halfcell halfcell

# halfcell-report's options are read from its own --help, so that a new option is offered
# as soon as the tool has it.
_halfcell_report() {
  local cur=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $previous in
    -o | --output)
      _halfcell_files "$cur" pdf svg png html
      return 0
      ;;
    --format)
      _halfcell_words "pdf svg png html" "$cur"
      return 0
      ;;
    --electrode)
      _halfcell_words "cse sce agcl" "$cur"
      return 0
      ;;
    --colours | --colors)
      _halfcell_words "continuous classes" "$cur"
      return 0
      ;;
    --scale)
      _halfcell_words "auto" "$cur"
      return 0
      ;;
  esac
  # An option that takes a value names it in capitals in --help: nothing to offer for it.
  local help
  help=$("${COMP_WORDS[0]}" --help 2>/dev/null)
  if [[ $previous == -* ]] && grep -qE -- "(^|[ ,])$previous [A-Z]" <<<"$help"; then
    return 0
  fi
  if [[ $cur == -* ]]; then
    _halfcell_words "$(grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' <<<"$help" | tr -d ' ,' | sort -u)" "$cur"
  else
    _halfcell_files "$cur" raw grd
  fi
  return 0
}
complete -F _halfcell_report halfcell-report
