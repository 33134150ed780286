begin 644 ABC
#86)C
`
end
