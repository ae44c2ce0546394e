# bash completion for cfgpull                              -*- shell-script -*-

_cfgpull()
{
    local cur prev words cword
    _init_completion -n = || return

    # The flags of each command, and those that take a value.
    local export_flags="--app --rg -o --raw --version -n --name -g --resource-group
        --ids -s --slot --subscription --cloud --format --connection-strings
        --only --exclude --strict --verbose -q --quiet -h --help"
    local run_flags="--app --rg -n --name -g --resource-group --ids -s --slot
        --subscription --cloud --connection-strings --only --exclude --strict
        --verbose -q --quiet --progress --preserve-env -h --help"
    local value_flags="--app --rg -o -n --name -g --resource-group --ids -s --slot
        --subscription --cloud --format --only --exclude"

    local flags=$export_flags
    # cfgpull run [flags] -- COMMAND [ARGS...]: after "--", the command's
    # own completion.
    if [[ ${words[1]} == run ]]; then
        local i
        for ((i = 2; i < cword; i++)); do
            if [[ ${words[i]} == -- ]]; then
                _command_offset $((i + 1))
                return
            fi
        done
        flags="$run_flags --"
    elif [[ $cword -eq 1 && $cur != -* ]]; then
        COMPREPLY=($(compgen -W 'run' -- "$cur"))
        return
    fi

    # A value attached with "=" completes like one in the next word.
    if [[ $cur == -*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi

    # One dash or two name the same flag.
    local name=${prev#-}
    name=${name#-}
    case $name in
        format)
            COMPREPLY=($(compgen -W 'dotenv json shell local-settings' -- "$cur"))
            return
            ;;
        cloud)
            COMPREPLY=($(compgen -W 'AzureCloud AzureChinaCloud AzureUSGovernment' -- "$cur"))
            return
            ;;
        o)
            _filedir
            return
            ;;
    esac
    # Names of Azure resources, subscriptions and patterns: nothing to offer.
    if [[ $prev == -* ]] && [[ " $value_flags " == *" -$name "* ||
        " $value_flags " == *" --$name "* ]]; then
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$flags" -- "$cur"))
    fi
} &&
    complete -F _cfgpull cfgpull

# ex: filetype=sh
