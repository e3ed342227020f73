# bash completion for fernquill                                     -*- shell-script -*-

_fernquill() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  }

  local commands="news search info scan list install update remove restore doctor roots trash lab portfolio version help"
  local targets="codex claude workbuddy custom all"

  # Find the command word, skipping the global options and their values.
  local i cmd="" cmd_index=0
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --api | -api | --state-dir | -state-dir) ((i++)) ;;
      -*) ;;
      *)
        cmd=${words[i]}
        cmd_index=$i
        break
        ;;
    esac
  done

  case $prev in
    --state-dir | -state-dir | --path | -path | --dir | -dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --python | -python)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --target | -target)
      COMPREPLY=($(compgen -W "$targets" -- "$cur"))
      return
      ;;
    --platform | -platform)
      COMPREPLY=($(compgen -W "codex claude workbuddy custom" -- "$cur"))
      return
      ;;
    --api | -api | --limit | -limit | --skill | -skill | --confirm)
      return
      ;;
  esac

  if [[ -z $cmd ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--api --state-dir" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return
  fi

  local sub=${words[cmd_index+1]}
  local nargs=$((cword - cmd_index))
  case $cmd in
    news) COMPREPLY=($(compgen -W "--limit" -- "$cur")) ;;
    scan) COMPREPLY=($(compgen -W "--target" -- "$cur")) ;;
    install) COMPREPLY=($(compgen -W "--target --force --accept-review-risk" -- "$cur")) ;;
    update) COMPREPLY=($(compgen -W "--all --force --accept-review-risk" -- "$cur")) ;;
    remove) COMPREPLY=($(compgen -W "--target --yes" -- "$cur")) ;;
    roots)
      if ((nargs == 1)); then
        COMPREPLY=($(compgen -W "list add remove" -- "$cur"))
      elif [[ $sub == add ]]; then
        COMPREPLY=($(compgen -W "--path --platform" -- "$cur"))
      elif [[ $sub == remove ]]; then
        COMPREPLY=($(compgen -W "--path" -- "$cur"))
      fi
      ;;
    trash)
      if ((nargs == 1)); then
        COMPREPLY=($(compgen -W "list purge" -- "$cur"))
      elif [[ $sub == purge ]]; then
        COMPREPLY=($(compgen -W "--all --confirm" -- "$cur"))
      fi
      ;;
    lab)
      if ((nargs == 1)); then
        COMPREPLY=($(compgen -W "init run verify help" -- "$cur"))
      elif ((nargs == 2)); then
        COMPREPLY=($(compgen -W "diagnostic model-task-judgment engineering-foundations model-multimodal-input prompt-context-output skill-agent-packages single-agent-loop tools-sandbox-side-effects rag-knowledge-evaluation state-memory-context planner-executor multi-agent-orchestration mcp-saas-streaming identity-security-supply-chain platform-adapters evaluation-observability-deployment portfolio-delivery interview-system-design" -- "$cur"))
      else
        case $sub in
          init) COMPREPLY=($(compgen -W "--dir --skill" -- "$cur")) ;;
          run) COMPREPLY=($(compgen -W "--dir --python" -- "$cur")) ;;
          verify) COMPREPLY=($(compgen -W "--dir" -- "$cur")) ;;
        esac
      fi
      ;;
    portfolio)
      if ((nargs == 1)); then
        COMPREPLY=($(compgen -W "export help" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "--dir" -- "$cur"))
      fi
      ;;
  esac
}
complete -F _fernquill fernquill
