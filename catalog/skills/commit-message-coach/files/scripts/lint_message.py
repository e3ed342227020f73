"""Checks a draft commit message against the coach's rules and prints the problems."""

import sys

SUBJECT_LIMIT = 50
BODY_LIMIT = 72


def problems(message: str) -> list[str]:
    lines = message.rstrip("\n").split("\n")
    found = []
    subject = lines[0] if lines else ""
    if not subject.strip():
        found.append("the subject line is empty")
    if len(subject) > SUBJECT_LIMIT:
        found.append(f"the subject line has {len(subject)} characters (at most {SUBJECT_LIMIT})")
    if subject.endswith("."):
        found.append("the subject line ends with a period")
    if len(lines) > 1 and lines[1].strip():
        found.append("the second line should be blank")
    for number, line in enumerate(lines[2:], start=3):
        if len(line) > BODY_LIMIT:
            found.append(f"line {number} has {len(line)} characters (at most {BODY_LIMIT})")
    return found


if __name__ == "__main__":
    text = sys.stdin.read()
    for problem in problems(text):
        print(problem)
