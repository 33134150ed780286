begin-base64 600 x
Zm9v
 YmF y
Zg==
====
