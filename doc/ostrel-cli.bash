# bash completion for ostrel-cli
_ostrel_cli() {
  local cur prev words cword
  _init_completion || return
  local commands="scan hash import devices info groups settings jobs"
  if [[ $cword -eq 1 ]]; then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  local command=${words[1]}
  case $prev in
    --backup)
      _filedir -d
      return ;;
    --preview)
      _filedir '@(jpg|jpeg|JPG|JPEG)'
      return ;;
    --kinds)
      local kinds="raw jpeg video" prefix=""
      [[ $cur == *,* ]] && prefix=${cur%,*},
      COMPREPLY=($(compgen -P "$prefix" -W "$kinds" -- "${cur##*,}"))
      compopt -o nospace 2> /dev/null
      return ;;
    --folder-name|--similarity|--limit|--before)
      return ;;
  esac
  local options
  case $command in
    scan) options="--no-subfolders --exclude-imported --json" ;;
    import) options="--folder-name --subfolder --backup --kinds --no-subfolders --exclude-imported
                     --delete-after --clear-card --eject --json" ;;
    devices) options="--json" ;;
    info) options="--preview --force --json" ;;
    groups) options="--similarity --no-subfolders --json" ;;
    jobs) options="--limit --before --json --manifest" ;;
    settings)
      if [[ $cword -eq 2 ]]; then
        COMPREPLY=($(compgen -W "get set --help" -- "$cur"))
      elif [[ $cword -eq 4 && ${words[2]} == set ]]; then
        COMPREPLY=($(compgen -W "bool int32 double string" -- "$cur"))
      elif [[ $cword -eq 5 && ${words[2]} == set && ${words[4]} == bool ]]; then
        COMPREPLY=($(compgen -W "true false" -- "$cur"))
      fi
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
    return
  fi
  case $command in
    hash|info) _filedir ;;
    scan|import|groups) _filedir -d ;;
  esac
}
complete -F _ostrel_cli ostrel-cli
