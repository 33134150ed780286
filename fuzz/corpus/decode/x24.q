begin 644 X24
8%]O6$?@G'8K@@(4><;8IQ("=A,K_^X$X
`
end
