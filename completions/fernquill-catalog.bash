# bash completion for fernquill-catalog                             -*- shell-script -*-

_fernquill_catalog() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  }
  local serve_opts="--root --host --port --port-file --prefix"
  local pack_opts="--out --id --version --source-url --source-commit --license --created-at"

  case $prev in
    --root | -root | --out | -out)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --port-file | -port-file)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --host | -host)
      COMPREPLY=($(compgen -W "127.0.0.1 ::1" -- "$cur"))
      return
      ;;
    --port | -port | --prefix | -prefix | --id | -id | --version | -version | --source-url | \
      -source-url | --source-commit | -source-commit | --license | -license | --created-at | \
      -created-at)
      return
      ;;
  esac

  # Without a subcommand word the options are those of serve.
  local sub=serve
  if ((cword == 1)); then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$serve_opts" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "serve pack check help" -- "$cur"))
    fi
    return
  fi
  case ${words[1]} in
    pack | check | serve | help) sub=${words[1]} ;;
  esac
  case $sub in
    serve) COMPREPLY=($(compgen -W "$serve_opts" -- "$cur")) ;;
    pack)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$pack_opts" -- "$cur"))
      else
        COMPREPLY=($(compgen -d -- "$cur"))
      fi
      ;;
    check)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--root" -- "$cur"))
      else
        COMPREPLY=($(compgen -d -- "$cur"))
      fi
      ;;
  esac
}
complete -F _fernquill_catalog fernquill-catalog
