#!/usr/bin/python3
"""The yardstick of velmora-bench mail: a plain smtplib loop that sends COUNT messages of the same template,
one connection per message, and prints msgs_per_s and client_cpu_us_per_msg."""

import argparse
import smtplib
import time
from email.message import EmailMessage


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True, help="host:port")
    parser.add_argument("--count", type=int, required=True)
    parser.add_argument("--template", required=True)
    args = parser.parse_args()
    host, _, port = args.server.rpartition(":")
    with open(args.template, encoding="utf-8") as f:
        body = f.read()

    start, cpu = time.perf_counter(), time.process_time()
    for i in range(args.count):
        msg = EmailMessage()
        msg["From"] = "Velmora Sales <bench@velmora.test>"
        msg["To"] = f"user{i}@example.com"
        msg["Subject"] = f"Your code R-{i}"
        msg.set_content(body.replace("$UserName", f"User {i}"))
        with smtplib.SMTP(host, int(port)) as smtp:
            smtp.send_message(msg)
    seconds, cpu = time.perf_counter() - start, time.process_time() - cpu
    print(f"msgs_per_s={args.count / seconds:.2f} client_cpu_us_per_msg={cpu * 1e6 / args.count:.0f}")


if __name__ == "__main__":
    main()
