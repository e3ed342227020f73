"""Prints the titles and labels of pull requests merged since a tag, one JSON object a line.

Usage: collect_changes.py OWNER/REPO SINCE_ISO_DATE
Needs network access and a GITHUB_TOKEN with read access to the repository.
"""

import json
import os
import sys
import urllib.request

API = "https://api.github.com/search/issues?q=repo:{repo}+is:pr+is:merged+merged:>={since}"


def main(repo: str, since: str) -> None:
    token = os.environ.get("GITHUB_TOKEN", "")
    request = urllib.request.Request(API.format(repo=repo, since=since))
    if token:
        request.add_header("Authorization", f"Bearer {token}")
    with urllib.request.urlopen(request, timeout=30) as response:
        items = json.load(response).get("items", [])
    for item in items:
        labels = [label["name"] for label in item.get("labels", [])]
        print(json.dumps({"title": item["title"], "labels": labels}))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
