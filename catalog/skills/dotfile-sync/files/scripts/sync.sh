#!/bin/sh
# Prints the copy commands that would bring the home directory in line with ~/dotfiles.
# Dry run only: nothing is copied.
set -eu
src="${HOME}/dotfiles"
for name in .bashrc .zshrc .profile .inputrc; do
  if [ -f "$src/$name" ] && ! cmp -s "$src/$name" "$HOME/$name"; then
    echo "cp \"$src/$name\" \"$HOME/$name\""
  fi
done
