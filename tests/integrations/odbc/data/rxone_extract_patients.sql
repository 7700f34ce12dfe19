 SELECT [Person].*
FROM [PPROSQL].[dbo].[Person]
